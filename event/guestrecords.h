#pragma once
// Guest and group records: computed fields derived on reading (gender by first name,
// full address, escort and link texts from the relations, a group's members), the
// image column name of the online service, the <guest-data>/<guestgroup-data>
// elements and records built from text and import lines. Also the catalogues of the
// declared field types, read from "qvconfig.ini".

#include "core/dataset.h"
#include "core/fields.h"
#include "core/services.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

class TGuestDataset : public TGenericDataSet {
public:
    // Fields set pairwise from the comma values of line against FIRSTNAME, SURNAME,
    // SYMNAME, CITY, COUNTRY, PHONE, EMAIL; an empty line gives an empty record.
    explicit TGuestDataset(const std::string& line = "");
    // One delimited import line over the column names: empty column names and
    // columns beyond the last value are skipped; "NAME" is split into FIRSTNAME and
    // SURNAME; other values go through the import value maps.
    // The line is read like an import text (double quote as quote character, a
    // separator of any length); a line that cannot be read throws EImportRowsError.
    static std::unique_ptr<TGuestDataset> CreateImport(const std::string& guestdata, const std::string& colsep,
                                                       const std::vector<std::string>& columns);
    static std::unique_ptr<TGuestDataset> CreateImport(const std::string& guestdata, char colsep,
                                                       const std::vector<std::string>& columns)
    {
        return CreateImport(guestdata, std::string(1, colsep), columns);
    }
    static std::unique_ptr<TGuestDataset> CreateDataset(const TGenericDataSet& source);

    std::string DsetNameToFieldName(const std::string& columnname) const override;
    std::string FieldNameToDsetName(const std::string& fieldname) const override;
    // The stored names, then ESCORT, ESCORTLINK, GUESTLINKS, ESCORTLINKS.
    std::vector<std::string> GetFieldList() const override;
    // FULL_ADDRESS with a blank before the country.
    std::string GetField(const std::string& fieldname) const override;
    // Computed names leave bfound as it is; FULL_ADDRESS is read as stored here.
    std::string GetField(const std::string& fieldname, bool& bfound) const override;
    // FULL_ADDRESS with ", " before the country.
    std::string GetField(const std::string& fieldname, const std::string& Default) const override;
    // Copies the stored fields of the source; then the change handler hears of each of
    // MENUE, DRINK, ESCORTLINK, ESCORTLINKS, GUESTLINKS, GROUPID the record lacks.
    void Assign(const TGenericDataSet* dataset) override;
    using TGenericDataSet::Assign;
    void writexml(std::ostream& file) const override;

private:
    // True when fieldname is computed here (ESCORT..., GENDER_BY_FIRSTNAME).
    bool Computed(const std::string& fieldname, std::string& value) const;
    std::string FullAddress(const char* sep) const;
};

class TGuestGroupDataset : public TGenericDataSet {
public:
    TGuestGroupDataset() = default;
    static std::unique_ptr<TGuestGroupDataset> CreateImport(const std::string& groupdata, const std::string& colsep,
                                                            const std::vector<std::string>& columns);
    static std::unique_ptr<TGuestGroupDataset> CreateImport(const std::string& groupdata, char colsep,
                                                            const std::vector<std::string>& columns)
    {
        return CreateImport(groupdata, std::string(1, colsep), columns);
    }
    // MEMBERS: the GUID keys of the members of the group of "guestgroup_ID", "|"-joined.
    std::string GetField(const std::string& fieldname) const override;
    using TGenericDataSet::GetField;
    void writexml(std::ostream& file) const override;
};

// Declared field types of guest or group fields ("GUESTDATA Datatypes" or
// "GROUPDATA Datatypes" of the program configuration).
class TDatasetFields : public IGuestDatasetFields {
public:
    explicit TDatasetFields(std::string section) : FSection(std::move(section)) {}
    // Reads every "name=type" entry of the section in file order.
    void Initialize(const TCustomIniFile& config);
    // Initialize from the shipped "qvconfig.ini".
    void Initialize();
    const TFieldItem* GetField(const std::string& fieldid) const override { return FFields.GetByName(fieldid); }
    std::string GetFieldNames() const { return FFields.FieldNames(); }

private:
    std::string FSection;
    TFieldItems FFields;
};

class TGuestDatasetFields : public TDatasetFields {
public:
    TGuestDatasetFields() : TDatasetFields("GUESTDATA Datatypes") {}
};
class TGroupDatasetFields : public TDatasetFields {
public:
    TGroupDatasetFields() : TDatasetFields("GROUPDATA Datatypes") {}
};

// Start-up: guest and group records come from these classes, the guest field types
// (read from the shipped configuration) serve the core, and the name analyser is
// registered. Undone by UnregisterGuestRecords.
void RegisterGuestRecords();
void UnregisterGuestRecords();
TGuestDatasetFields& GuestDatasetFields();
TGroupDatasetFields& GroupDatasetFields();

} // namespace qv
