#pragma once
// Fakes of the services the core's records and field lists call in higher
// subsystems, and a scope that registers them for one test.

#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/services.h"

#include <map>
#include <memory>
#include <string>

namespace qv::testing {

// The main window's field resolver over named records, its import and local records
// and a program configuration.
class TFakeMainForm : public IQVMainForm {
public:
    void GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset, std::string& value,
                       bool& found) const override;
    const TGenericDataSet* ImportData() const override { return &Import; }
    const TGenericDataSet* LocalData() const override { return &Local; }
    const TCustomIniFile* ProgramConfig() const override { return Config.get(); }

    TGenericDataSet Import;
    TGenericDataSet Local;
    std::map<std::string, TGenericDataSet*> DataSets; // by upper-case name
    std::unique_ptr<TCustomIniFile> Config;
};

// Splits a full name at its last blank.
class TFakeNameAnalysis : public INameAnalysis {
public:
    void SplitName(const std::string& fullname, std::string& firstname, std::string& lastname) const override;
};

class TFakeGuestDatasetFields : public IGuestDatasetFields {
public:
    const TFieldItem* GetField(const std::string& fieldname) const override;
    void Add(const std::string& name, TQVDatatype type);

private:
    std::map<std::string, std::unique_ptr<TFieldItem>> FFields;
};

// Metadata: Mapped[entity][field] = property; numbers for fields listed in Numeric.
class TFakeRESTServices : public IRESTServices {
public:
    bool IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const override;
    nlohmann::ordered_json GetMappedJsonValue(const std::string& entity, const std::string& field,
                                              const std::string& text) const override;
    std::string GUIDToODataLiteral(const TGUID& guid) const override;
    // "/Date(ms)/" as "yyyy-mm-ddThh:nn:ss.zzz".
    std::string ODataDateToDisplayText(const std::string& text) const override;

    std::map<std::string, std::map<std::string, std::string>> Mapped;
    std::map<std::string, bool> Numeric;
};

// An object that counts its destructions, for the helpers that free what lists hold.
struct TCounted {
    explicit TCounted(int* deaths) : Deaths(deaths) {}
    ~TCounted() { ++*Deaths; }
    int* Deaths;
};

// Registers the fakes for its lifetime; each pointer may be left none.
class TServiceScope {
public:
    explicit TServiceScope(IQVMainForm* mainForm = nullptr, INameAnalysis* names = nullptr,
                           IGuestDatasetFields* fields = nullptr, IRESTServices* rest = nullptr);
    ~TServiceScope();

private:
    TCoreServices FSaved;
};

} // namespace qv::testing
