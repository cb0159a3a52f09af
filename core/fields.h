#pragma once
// Field lists (columns of list views, fields offered by choosers) and field maps
// (which program field takes its value from which field of an outside record).
// A field list's text is per field id:visible:width:enabled, fields joined by ",".

#include "core/hashmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TGenericDataSet;

// The type of a program field.
enum class TQVDatatype : uint8_t {
    qvUndefined = 0,
    qvString = 1,
    qvBoolean = 2,
    qvAmount = 3,
    qvDate = 4,
    qvInteger = 5,
    qvFloat = 6,
    qvStringTranslate = 7,
    qvRole = 8,
    qvDateTime = 9,
    qvTime = 10,
};

// The type of a column of an outside record set (database layer).
enum class TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftWideString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftBlob,
    ftMemo,
    ftWideMemo,
    ftGuid,
};

class TFieldItems;

class TFieldItem {
public:
    explicit TFieldItem(TFieldItems* Collection = nullptr) : FCollection(Collection) {}

    const std::string& FieldID() const { return FFieldID; }
    void SetFieldID(const std::string& id) { FFieldID = id; }
    const std::string& QVFieldID() const { return FMappedFieldID; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    TQVDatatype Datatype() const { return FType; }
    void SetDatatype(TQVDatatype t) { FType = t; }
    TFieldType DBFieldType() const { return FDBType; }
    void SetDBFieldType(TFieldType t) { FDBType = t; }
    uint32_t Width() const { return FWidth; }
    void SetWidth(uint32_t w) { FWidth = w; }
    TFieldItems* Collection() const { return FCollection; }

    // id:visible:width, with ":0" appended when not enabled.
    std::string toString() const;
    // The type from its name ("String", "String$", "Boolean", "Integer", "Date",
    // "DateTime", "Time", "Amount", "Role"; any case); qvUndefined otherwise.
    void SetTypeInfo(const std::string& typeinfo);

private:
    friend class TFieldItems;
    TFieldItems* FCollection = nullptr;
    std::string FFieldID;
    std::string FMappedFieldID;
    bool FVisible = false;
    bool FEnabled = true;
    TQVDatatype FType = TQVDatatype::qvUndefined;
    TFieldType FDBType = TFieldType::ftUnknown;
    uint32_t FWidth = 0;
};

// The field id of an item; the empty text for no item.
std::string FieldName(const TFieldItem* item);

class TFieldMap;

class TFieldItems {
public:
    TFieldItems();
    ~TFieldItems();
    TFieldItems(const TFieldItems&) = delete;
    TFieldItems& operator=(const TFieldItems&) = delete;

    // Adds or updates one field from its id[:visible[:width[:enabled]]] text; only
    // the parts given change an existing item. None for an empty id.
    TFieldItem* addField(const std::string& field);
    // Adds a comma list of fields; an entry "@name" adds the field list stored in
    // that field (a plain name from the local data set, "set.field" from another
    // data set), however deep, each stored list followed once.
    void AddFields(const std::string& fieldlist);

    int Count() const { return int(FItems.size()); }
    TFieldItem* GetField(int idx) const;
    TFieldItem* GetVisibleField(int idx) const;
    TFieldItem* GetByName(const std::string& name) const { return FFieldHash.Get(name); }
    std::string FieldNames() const;
    std::string toString() const;
    void SetFieldMapping(const TFieldMap& map);
    void ClearFields();

private:
    void AddFields(const std::string& fieldlist, std::vector<std::string>& visiting);

    std::vector<std::unique_ptr<TFieldItem>> FItems;
    THashMap<TFieldItem> FFieldHash{500, 75};
};

class TFieldMapItem {
public:
    TFieldMapItem(std::string source, std::string target) : FSourceField(std::move(source)), FTargetField(std::move(target)) {}
    const std::string& SourceField() const { return FSourceField; }
    const std::string& TargetField() const { return FTargetField; }
    // source=target; only source= when the target is empty.
    std::string toString() const { return FSourceField + "=" + FTargetField; }

private:
    std::string FSourceField;
    std::string FTargetField;
};

class TFieldMap {
public:
    TFieldMap();
    ~TFieldMap();
    TFieldMap(const TFieldMap&) = delete;
    TFieldMap& operator=(const TFieldMap&) = delete;

    // Replaces the map by a comma list of source=target entries, sorted by text
    // without regard to case.
    void SetFieldMapping(const std::string& mappingdef);
    TFieldMapItem* AddFieldMapping(const std::string& source, const std::string& target,
                                   const void* valuemapper = nullptr);
    TFieldMapItem* GetTargetBySource(const std::string& sourcefieldname) const
    {
        return FTargetBySourceMap.Get(sourcefieldname);
    }
    TFieldMapItem* GetSourceByTarget(const std::string& targetfieldname) const
    {
        return FSourceByTargetMap.Get(targetfieldname);
    }
    // Takes the item out of both indexes; it stays in the list.
    void removeFieldMapping(TFieldMapItem* fmi);
    std::string toString() const;
    // Copies each mapped field of dbdata (by target) into qvdata (by source) through
    // its import setter; creates qvdata when none is given (the caller owns it).
    int SetQVData(std::unique_ptr<TGenericDataSet>& qvdata, const TGenericDataSet& dbdata) const;
    int SetQVData(TGenericDataSet& qvdata, const TGenericDataSet& dbdata) const;
    void ClearMap();

    int Count() const { return int(FItems.size()); }
    TFieldMapItem* Item(int idx) const;

private:
    std::vector<std::unique_ptr<TFieldMapItem>> FItems;
    THashMap<TFieldMapItem> FSourceByTargetMap{500, 75};
    THashMap<TFieldMapItem> FTargetBySourceMap{500, 75};
};

// What is carried while a field is dragged out of a field list.
class TFieldDragObject {
public:
    explicit TFieldDragObject(TFieldItem* draggedfield) : FDraggedField(draggedfield) {}
    TFieldItem* field() const { return FDraggedField; }

private:
    TFieldItem* FDraggedField; // not owned
};

} // namespace qv
