#pragma once
// What the core's records and field lists need of higher subsystems: the main
// window's field resolver and records, the program-wide name analyser, the guest
// field definitions and the online service's metadata. The implementers register
// their instance at start-up; while nothing is registered the core behaves as if the
// service had nothing to say (no field found, no mapping, no type).

#include <nlohmann/json.hpp>

#include <string>

namespace qv {

class TGenericDataSet;
class TCustomIniFile;
class TFieldItem;
struct TGUID;

// Implemented by the main window.
class IQVMainForm {
public:
    virtual ~IQVMainForm() = default;
    // TQVMainForm.GetFieldValue: a plain name (or one beginning ".") is read from
    // defaultdataset, "set.field" from the data set the main window knows by that name.
    virtual void GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset,
                               std::string& value, bool& found) const = 0;
    // FImportData: the import settings record.
    virtual const TGenericDataSet* ImportData() const = 0;
    // FLocalData: the local data set, default record of the field lists.
    virtual const TGenericDataSet* LocalData() const = 0;
    // The outermost layered program configuration.
    virtual const TCustomIniFile* ProgramConfig() const = 0;
    // TQVMainForm.SetFieldValue: the write counterpart of GetFieldValue (a plain name
    // or ".name" goes to defaultdataset). Main windows that know no other data sets
    // keep this default.
    virtual void SetFieldValue(const std::string& fieldname, TGenericDataSet* defaultdataset,
                               const std::string& value);
};

// TNameAnalysis: the program-wide name analyser.
class INameAnalysis {
public:
    virtual ~INameAnalysis() = default;
    virtual void SplitName(const std::string& fullname, std::string& firstname, std::string& lastname) const = 0;
};

// TGuestDatasetFields: the guest field definitions.
class IGuestDatasetFields {
public:
    virtual ~IGuestDatasetFields() = default;
    virtual const TFieldItem* GetField(const std::string& fieldname) const = 0;
};

// The online service's metadata and its text forms.
class IRESTServices {
public:
    virtual ~IRESTServices() = default;
    // TRESTMetadata.IsMapped
    virtual bool IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const = 0;
    // TRESTMetadata.GetMappedJsonValue
    virtual nlohmann::ordered_json GetMappedJsonValue(const std::string& entity, const std::string& field,
                                                      const std::string& text) const = 0;
    virtual std::string GUIDToODataLiteral(const TGUID& guid) const = 0;
    virtual std::string ODataDateToDisplayText(const std::string& text) const = 0;
};

// The registered instances (not owned); each may be none.
struct TCoreServices {
    IQVMainForm* MainForm = nullptr;
    INameAnalysis* NameAnalysis = nullptr;
    IGuestDatasetFields* GuestDatasetFields = nullptr;
    IRESTServices* REST = nullptr;
};

TCoreServices& CoreServices();

} // namespace qv
