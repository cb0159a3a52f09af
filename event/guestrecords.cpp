/*
 * Provides the guest and group records that answer a few field names by computing them, and the
 * catalogues of their field types. Reads go through the GetField overloads, which try the computed
 * names first and fall back to the stored fields of TGenericDataSet. Relations and group members
 * are looked up in the currently open event at each read, so the same record can answer
 * differently once another event is open. RegisterGuestRecords must run before the factories and
 * catalogues can be used by the rest of the program.
 */
#include "event/guestrecords.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/texts.h"
#include "event/eventdata.h"
#include "event/guestimport.h"
#include "event/nameanalysis.h"
#include "model/eventhost.h"
#include "model/guests.h"

namespace qv {

namespace {

bool Is(const std::string& a, std::string_view b) { return UpperAscii(a) == UpperAscii(b); }

// Null both when no event is open and when the open one is not a TQV_Event, so callers test the
// result before using it.
TQV_Event* OpenEventData()
{
    return dynamic_cast<TQV_Event*>(OpenEvent());
}

void WriteElement(std::ostream& file, const char* name, const TGenericDataSet& ds)
{
    file << '<' << name << ">\n";
    // The qualified call bypasses the records' own writexml, which calls this function; a virtual
    // call here would recurse without end.
    ds.TGenericDataSet::writexml(file);
    file << "</" << name << ">\n";
}

} // namespace

// ---- guest records ----------------------------------------------------------------

TGuestDataset::TGuestDataset(const std::string& line)
{
    if (!line.empty())
        SetDataSet("FIRSTNAME,SURNAME,SYMNAME,CITY,COUNTRY,PHONE,EMAIL", line);
}

// An unreadable line makes ReadImportLine throw EImportRowsError, so the caller gets either a
// filled record or no record at all.
std::unique_ptr<TGuestDataset> TGuestDataset::CreateImport(const std::string& guestdata, const std::string& colsep,
                                                           const std::vector<std::string>& columns)
{
    auto ds = std::make_unique<TGuestDataset>();
    SetImportRecord(*ds, ReadImportLine(guestdata, colsep), columns);
    return ds;
}

std::unique_ptr<TGuestDataset> TGuestDataset::CreateDataset(const TGenericDataSet& source)
{
    auto ds = std::make_unique<TGuestDataset>();
    ds->Assign(&source);
    return ds;
}

std::string TGuestDataset::DsetNameToFieldName(const std::string& columnname) const
{
    return Is(columnname, "FK_image_ID") ? "IMAGE" : TGenericDataSet::DsetNameToFieldName(columnname);
}

std::string TGuestDataset::FieldNameToDsetName(const std::string& fieldname) const
{
    return Is(fieldname, "IMAGE") ? "FK_image_ID" : TGenericDataSet::FieldNameToDsetName(fieldname);
}

std::vector<std::string> TGuestDataset::GetFieldList() const
{
    // The relation names are added only to this override; Assign asks the base class for its list
    // and so never copies them.
    std::vector<std::string> names = TGenericDataSet::GetFieldList();
    for (const char* n : {"ESCORT", "ESCORTLINK", "GUESTLINKS", "ESCORTLINKS"})
        names.emplace_back(n);
    return names;
}

// False leaves value untouched and sends the caller on to the stored fields. A relation name
// returns true even without an open event, so a stored field of the same name is never consulted.
bool TGuestDataset::Computed(const std::string& fieldname, std::string& value) const
{
    if (Is(fieldname, "GENDER_BY_FIRSTNAME")) {
        value = NameAnalysis().DetermineGender(TGenericDataSet::GetField("FIRSTNAME"));
        return true;
    }
    bool escortlink = Is(fieldname, "ESCORTLINK");
    if (escortlink || Is(fieldname, "ESCORT") || Is(fieldname, "ESCORTLINKS") || Is(fieldname, "GUESTLINKS")) {
        TQV_Event* ev = OpenEventData();
        value = ev ? ev->GetGuestRelationList().GetRelationsAsString(GetEGUID(), escortlink ? "ESCORT" : fieldname)
                   : std::string();
        if (escortlink)
            value += ":L5";
        return true;
    }
    return false;
}

// Trimming after each join drops the blank that a missing part leaves at the edge: with no street,
// zip "8000" and city "Bern", " 8000" becomes "8000" and then "8000 Bern". Each trimmed view
// points into a temporary, so it is copied into a string within the same expression.
std::string TGuestDataset::FullAddress(const char* sep) const
{
    auto f = [this](const char* n) { return TGenericDataSet::GetField(n); };
    std::string s1(TrimView(f("STREET") + " " + f("ZIPCODE")));
    std::string s2(TrimView(s1 + " " + f("CITY")));
    return std::string(TrimView(s2 + sep + f("COUNTRY")));
}

std::string TGuestDataset::GetField(const std::string& fieldname) const
{
    std::string value;
    if (Computed(fieldname, value))
        return value;
    if (Is(fieldname, "FULL_ADDRESS"))
        return FullAddress(" ");
    return TGenericDataSet::GetField(fieldname);
}

std::string TGuestDataset::GetField(const std::string& fieldname, bool& bfound) const
{
    std::string value;
    if (Computed(fieldname, value))
        return value;
    return TGenericDataSet::GetField(fieldname, bfound);
}

// Default never replaces a computed value, even an empty one. The address differs from the plain
// overload by putting a comma before the country.
std::string TGuestDataset::GetField(const std::string& fieldname, const std::string& Default) const
{
    std::string value;
    if (Computed(fieldname, value))
        return value;
    if (Is(fieldname, "FULL_ADDRESS"))
        return FullAddress(", ");
    return TGenericDataSet::GetField(fieldname, Default);
}

void TGuestDataset::Assign(const TGenericDataSet* dataset)
{
    if (!dataset || dataset == this)
        return;
    // Stored fields only: the computed names of a guest source are not data.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const std::string& name : dataset->TGenericDataSet::GetFieldList())
        fields.emplace_back(name, dataset->TGenericDataSet::GetField(name));
    // Clearing comes after the source was read into fields, and makes this a replacement: fields
    // the source lacks do not survive.
    Clear();
    for (const auto& [name, value] : fields)
        SetField(name, value);
    // The loop above touches only names the source has. For these names, when absent, the handler
    // is called with an empty value so that listeners do not keep showing the previous record's
    // data.
    if (const TDataChangeEvent& handler = OnDataChange())
        for (const char* n : {"MENUE", "DRINK", "ESCORTLINK", "ESCORTLINKS", "GUESTLINKS", "GROUPID"})
            if (!ContainsField(n))
                handler(n, "", "");
}

void TGuestDataset::writexml(std::ostream& file) const { WriteElement(file, "guest-data", *this); }

// ---- group records ----------------------------------------------------------------

std::unique_ptr<TGuestGroupDataset> TGuestGroupDataset::CreateImport(const std::string& groupdata,
                                                                     const std::string& colsep,
                                                                     const std::vector<std::string>& columns)
{
    auto ds = std::make_unique<TGuestGroupDataset>();
    SetImportRecord(*ds, ReadImportLine(groupdata, colsep), columns);
    return ds;
}

// MEMBERS is built from the group's current guests. A null guest is skipped without leaving a gap:
// keys A, null and C give "A|C". No open event or an unknown group gives an empty string.
std::string TGuestGroupDataset::GetField(const std::string& fieldname) const
{
    if (!Is(fieldname, "MEMBERS"))
        return TGenericDataSet::GetField(fieldname);
    TQV_Event* ev = OpenEventData();
    TQV_GuestGroup* group = ev ? ev->GetGroup(GetFieldAsGuid("guestgroup_ID")) : nullptr;
    std::string out;
    for (int32_t i = 0; group && i < group->GetGuestCount(); ++i)
        if (TQV_Guest* g = group->GetGuest(i)) {
            if (!out.empty())
                out += '|';
            out += g->EKey();
        }
    return out;
}

void TGuestGroupDataset::writexml(std::ostream& file) const { WriteElement(file, "guestgroup-data", *this); }

// ---- field type catalogues --------------------------------------------------------

void TDatasetFields::Initialize(const TCustomIniFile& config)
{
    // Emptying the list first lets Initialize run again without keeping entries of an earlier
    // configuration.
    FFields.ClearFields();
    std::vector<std::string> lines;
    config.ReadSectionValues(FSection, lines);
    for (const std::string& line : lines) {
        // Only the first "=" separates, so "A=B=C" gives field A the type info "B=C". Lines
        // without "=" or without a name are skipped.
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        FFields.addField(line.substr(0, eq))->SetTypeInfo(line.substr(eq + 1));
    }
}

void TDatasetFields::Initialize()
{
    TUTF8IniFile config(GetInstallConfigPath("qvconfig.ini"));
    Initialize(config);
}

TGuestDatasetFields& GuestDatasetFields()
{
    // Built at the first call and kept until the program ends, so the pointer handed to
    // CoreServices stays valid.
    static TGuestDatasetFields fields;
    return fields;
}

TGroupDatasetFields& GroupDatasetFields()
{
    static TGroupDatasetFields fields;
    return fields;
}

void RegisterGuestRecords()
{
    EventPartFactories().GuestRecord = [] { return std::make_unique<TGuestDataset>(); };
    EventPartFactories().GroupRecord = [] { return std::make_unique<TGuestGroupDataset>(); };
    GuestDatasetFields().Initialize();
    GroupDatasetFields().Initialize();
    CoreServices().GuestDatasetFields = &GuestDatasetFields();
    RegisterNameAnalysis();
}

// Withdraws the factories and service pointers but leaves the catalogues filled; registering again
// reloads them.
void UnregisterGuestRecords()
{
    EventPartFactories().GuestRecord = nullptr;
    EventPartFactories().GroupRecord = nullptr;
    CoreServices().GuestDatasetFields = nullptr;
    CoreServices().NameAnalysis = nullptr;
}

} // namespace qv
