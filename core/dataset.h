#pragma once
// TGenericDataSet: the record behind almost all data of the program. Every field is a
// name with a text value; names compare without regard to case, fields keep the order
// in which they were first set, and an empty value means the field is absent.
// The module also holds the GUID readers (old integer ids become GUIDs), the data type
// lookup of report fields, the import value translation and TFieldValueBuilder.

#include "core/dates.h"
#include "core/fields.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

class TCustomIniFile;

// ---- GUIDs ------------------------------------------------------------------------
struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    bool IsEmpty() const { return *this == TGUID{}; }
    friend bool operator==(const TGUID&, const TGUID&) = default;
    // The 16 bytes in memory order (D1 to D3 little-endian), as columns store them.
    static TGUID FromBytes(const uint8_t* bytes16);
    void ToBytes(uint8_t* bytes16) const;
    static TGUID NewGUID();
};

// The secret of this process that hash codes of GUIDs are made with. GUIDs come from
// files and the service: under a rule anyone can work out, an event could be made whose
// thousands of GUIDs all share one bucket, and every lookup would walk all of them.
uint64_t GUIDHashKey();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GUIDToString(const TGUID& guid);
// Reads only a well-formed braced text of 38 characters (hex digits in either case).
bool TryBracedTextToGUID(std::string_view text, TGUID& guid);

TGUID TextToGUID(std::string_view text);
TGUID IntToGUID(int32_t id);
std::string IntToGUIDString(int32_t id);
std::string NormalizeGUIDString(std::string_view text);
// 36 lower-case characters with hyphens, no braces.
std::string GUIDToIDString(const TGUID& guid);
// The 36-character form (8-4-4-4-12 hex digits) or the same in braces.
bool IsGUIDText(std::string_view text);

// ---- Outside records ------------------------------------------------------------------
// The current record of a record set of the data-access layer.
class TDBRecordSet {
public:
    virtual ~TDBRecordSet() = default;
    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int i) const = 0;
    virtual TFieldType FieldType(int i) const = 0;
    virtual int64_t AsLargeInt(int i) const = 0;
    virtual bool AsBoolean(int i) const = 0;
    virtual std::vector<uint8_t> AsBytes(int i) const = 0;
    virtual std::string AsString(int i) const = 0;
};

using TFieldVariant = std::variant<std::monostate, std::string, int32_t, std::vector<uint8_t>>;

// field, old value, new value.
using TDataChangeEvent = std::function<void(const std::string&, const std::string&, const std::string&)>;

// ---- The record -----------------------------------------------------------------
class TGenericDataSet {
public:
    TGenericDataSet();
    virtual ~TGenericDataSet();
    TGenericDataSet(const TGenericDataSet&) = delete;
    TGenericDataSet& operator=(const TGenericDataSet&) = delete;

    TGUID EGUID() const { return GetEGUID(); }
    virtual void SetEGUID(const TGUID& guid) { FGuid = guid; }
    const std::string& ERESTURI() const { return FRESTURI; }
    void SetERESTURI(const std::string& uri) { FRESTURI = uri; }
    const TDataChangeEvent& OnDataChange() const { return FonDataChange; }
    void SetOnDataChange(TDataChangeEvent handler) { FonDataChange = std::move(handler); }
    // Called after every change of the values, OnDataChange's or silent (internal writes,
    // removals, Clear, Assign): for an owner indexing the record by a field.
    void SetOnWrite(std::function<void()> handler) { FonWrite = std::move(handler); }
    nlohmann::ordered_json EAsJSonValue(const std::string& entity) const { return GetJSONValue(entity); }

    // Renaming between program field names and the column names of an outside set.
    virtual std::string DsetNameToFieldName(const std::string& columnname) const { return columnname; }
    virtual std::string FieldNameToDsetName(const std::string& fieldname) const { return fieldname; }
    virtual TGUID GetEGUID() const { return FGuid; }
    virtual std::vector<std::string> GetFieldList() const;
    virtual std::string GetField(const std::string& fieldname) const;
    virtual std::string GetField(const std::string& fieldname, bool& bfound) const;
    virtual std::string GetField(const std::string& fieldname, const std::string& Default) const;
    // True when the value changed; then OnDataChange fires.
    virtual bool SetField(const std::string& fieldname, const std::string& value);
    virtual bool SetField_Import(const std::string& fieldname, const std::string& value);
    // Stores without comparing and without the change event.
    virtual void SetFieldInternal(const std::string& fieldname, const std::string& value);
    virtual bool SetDsetField(const std::string& fieldname, const std::string& value);
    virtual std::string GetDsetField(const std::string& fieldname) const;
    virtual std::string GetDsetField(const std::string& fieldname, bool& bfound) const;
    virtual std::string GetDsetField(const std::string& fieldname, const std::string& Default) const;
    virtual int32_t GetFieldAsInteger(const std::string& fieldname, int32_t Default) const;
    virtual float GetFieldAsFloat(const std::string& fieldname, float Default) const;
    virtual bool GetFieldAsBoolean(const std::string& fieldname, bool Default) const;
    virtual TGUID GetFieldAsGuid(const std::string& fieldname) const;
    // Removes all fields without change events.
    virtual void Clear();
    virtual void Assign(const TGenericDataSet* dataset);
    virtual void Assign(const TDBRecordSet* dbdataset);
    void Assign(std::nullptr_t) {}
    // A JSON object: clears the record, then takes its members (even when none given).
    virtual void AssignJSONObject(const nlohmann::ordered_json* jsonvalue);
    // Any JSON value: an object as above, anything else nothing.
    virtual void Assign(const nlohmann::ordered_json* json);
    virtual void UpdateFrom(const TGenericDataSet* dataset, const std::string& prefix);
    // One line <name>value</name> per field; names that are not XML names are skipped.
    virtual void writexml(std::ostream& file) const;

    void RemoveField(const std::string& fieldname);
    bool ContainsField(const std::string& fieldname) const;
    bool IsEmpty() const;
    int FieldCount() const;

    void SetFieldAsInteger(const std::string& fieldname, int32_t value);
    void SetFieldAsBoolean(const std::string& fieldname, bool value);
    // yyyy-mm-ddThh:nn:ss.zzzZ, the value taken as UTC.
    void SetFieldAsDateTime(const std::string& fieldname, TDateTime value);
    void SetFieldAsGuid(const std::string& fieldname, const TGUID& guid);
    TDateTime GetFieldAsDate(const std::string& fieldname) const;
    // The time of day of an ISO 8601 value; 0 otherwise.
    TDateTime GetFieldAsTime(const std::string& fieldname) const;

    bool GetDsetFieldAsBoolean(const std::string& fieldname, bool Default) const;
    TDateTime GetDsetFieldAsDate(const std::string& fieldname) const;
    float GetDsetFieldAsFloat(const std::string& fieldname, float Default) const;
    TGUID GetDsetFieldAsGUID(const std::string& fieldname) const;
    int32_t GetDsetFieldAsInteger(const std::string& fieldname, int32_t Default) const;
    TDateTime GetDsetFieldAsTIme(const std::string& fieldname) const;

    std::string GetFieldAsREST(const std::string& name, TFieldType fieldtype) const;
    TFieldVariant GetFieldAsVariant(const std::string& name, TFieldType fieldtype) const;

    // Two comma texts, written pairwise.
    void SetDataSet(const std::string& fieldnames, const std::string& data);
    // One delimited line (double quote as quote character) over a list of columns.
    void SetDataSet(const std::string& guestdata, const std::vector<std::string>& columns, char colsep);
    std::string GetDataSet(const std::string& fieldnames) const;
    std::string MakeKeyFromFields(const std::vector<std::string>& fieldnames) const;
    void writexmlFilter(std::ostream& file, const std::string& prefix) const;

    // Section dsetname of "qvdefaults.ini"; a key ending "$" gets translated items.
    void LoadDefaults(const std::string& dsetname);
    // Same, from a given defaults file.
    void LoadDefaults(const TCustomIniFile& defaults, const std::string& dsetname);
    void LoadMappedEntries(const TCustomIniFile& inifile, const std::string& section);
    void SaveMappedEntries(TCustomIniFile& inifile, const std::string& section) const;

    std::string Evaluate(const std::string& value) const;
    nlohmann::ordered_json GetJSONValue(const std::string& s) const;

private:
    struct TEntry {
        std::string Name;
        std::string Value;
        uint32_t Hash = 0;
        bool Live = false;
    };

    int32_t Find(std::string_view name, uint32_t hash) const;
    void Store(const std::string& fieldname, const std::string& value, int32_t at, uint32_t hash);
    void EraseAt(int32_t index);
    void written() const
    {
        if (FonWrite) {
            const std::function<void()> handler = FonWrite; // the handler may replace itself
            handler();
        }
    }
    void Grow();
    void Compact();
    void WriteXmlLines(std::ostream& file, const std::string* prefix) const;

    TGUID FGuid;
    std::string FRESTURI;
    TDataChangeEvent FonDataChange;
    std::function<void()> FonWrite;
    // The fields in store order (dead entries are skipped and compacted away), and an
    // open-addressing index of positions keyed by the case-folded name.
    std::vector<TEntry> FEntries;
    std::vector<int32_t> FSlots;
    uint32_t FLive = 0;
};

// ---- Module routines --------------------------------------------------------------
TQVDatatype GetFieldDataType(const std::string& datasetname, const std::string& fieldname);
std::string MapImportValue(const std::string& fieldname, const std::string& value);

class TFieldValueBuilder {
public:
    explicit TFieldValueBuilder(const std::string& fieldnames);
    // The non-empty values of the kept fields, joined by CR LF.
    std::string GetFormattedValue(const TGenericDataSet* obj) const;

private:
    std::vector<std::string> FFieldnames;
};

} // namespace qv

template <>
struct std::hash<qv::TGUID> {
    // Each half goes through a bijective mix keyed by the secret: two GUIDs share a code
    // only by a chance no one can aim at without the key.
    static uint64_t Mix(uint64_t h) noexcept
    {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }
    size_t operator()(const qv::TGUID& g) const noexcept
    {
        const uint64_t key = qv::GUIDHashKey();
        uint64_t a = (uint64_t(g.D1) << 32) | (uint64_t(g.D2) << 16) | g.D3;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i)
            b = (b << 8) | g.D4[i];
        return size_t(Mix(Mix(a ^ key) + (b ^ (key * 0x9E3779B97F4A7C15ull))));
    }
};
