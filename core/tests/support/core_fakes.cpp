/*
 * Answers the core's service calls from records and maps that a test fills beforehand. Field names
 * are looked up in upper case, so keys put directly into DataSets, Mapped's inner maps and Numeric
 * must be upper case, while entity names are matched as written. TServiceScope makes the fakes
 * current by swapping the shared CoreServices() record and puts the former one back at its end.
 */
#include "core_fakes.h"

#include "core/dates.h"

#include <cmath>
#include <cstdlib>

namespace qv::testing {

namespace {

std::string Upper(std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

} // namespace

void TFakeMainForm::GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset,
                                  std::string& value, bool& found) const
{
    value.clear();
    found = false;
    size_t dot = fieldname.find('.');
    // "Name" and ".Name" both ask the default data set for Name. Otherwise the first dot splits,
    // so "A.B.C" is field "B.C" of set A.
    if (dot == std::string::npos || dot == 0) {
        if (defaultdataset)
            value = defaultdataset->GetField(dot == 0 ? fieldname.substr(1) : fieldname, found);
        return;
    }
    std::string set = Upper(fieldname.substr(0, dot)), field = fieldname.substr(dot + 1);
    if (set == "VALUESET") {
        if (Config) {
            value = Config->ReadString("Value Sets", field, "");
            // Asked separately because an empty entry and a missing one both read as "".
            found = Config->ValueExists("Value Sets", field);
        }
        return;
    }
    auto it = DataSets.find(set);
    if (it != DataSets.end())
        value = it->second->GetField(field, found);
}

void TFakeNameAnalysis::SplitName(const std::string& fullname, std::string& firstname, std::string& lastname) const
{
    // "Anna Maria Berg" gives "Anna Maria" and "Berg"; a single word is all last name.
    size_t blank = fullname.rfind(' ');
    if (blank == std::string::npos) {
        firstname.clear();
        lastname = fullname;
        return;
    }
    firstname = fullname.substr(0, blank);
    lastname = fullname.substr(blank + 1);
}

// The map keeps ownership; adding the same name again destroys the item returned earlier.
const TFieldItem* TFakeGuestDatasetFields::GetField(const std::string& fieldname) const
{
    auto it = FFields.find(Upper(fieldname));
    return it == FFields.end() ? nullptr : it->second.get();
}

void TFakeGuestDatasetFields::Add(const std::string& name, TQVDatatype type)
{
    auto item = std::make_unique<TFieldItem>();
    item->SetFieldID(name);
    item->SetDatatype(type);
    FFields[Upper(name)] = std::move(item);
}

bool TFakeRESTServices::IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const
{
    auto e = Mapped.find(entity);
    if (e == Mapped.end())
        return false;
    auto f = e->second.find(Upper(field));
    if (f == e->second.end())
        return false;
    propertyname = f->second;
    return true;
}

nlohmann::ordered_json TFakeRESTServices::GetMappedJsonValue(const std::string&, const std::string& field,
                                                             const std::string& text) const
{
    // Being listed is enough, even with the value false. Text without leading digits becomes 0.
    if (Numeric.count(Upper(field)))
        return std::atoll(text.c_str());
    return text;
}

std::string TFakeRESTServices::GUIDToODataLiteral(const TGUID& guid) const
{
    return guid.IsEmpty() ? "null" : "guid'" + GUIDToIDString(guid) + "'";
}

std::string TFakeRESTServices::ODataDateToDisplayText(const std::string& text) const
{
    if (text.rfind("/Date(", 0) != 0)
        return text;
    long long ms = std::atoll(text.c_str() + 6);
    // 25569 is 1970-01-01 counted in days from 1899-12-30, so 86400000 ms gives 25570, or
    // 1970-01-02.
    return DateTimeToISO8601Text(25569.0 + double(ms) / 86400000.0);
}

TServiceScope::TServiceScope(IQVMainForm* mainForm, INameAnalysis* names, IGuestDatasetFields* fields,
                             IRESTServices* rest)
    : FSaved(CoreServices())
{
    // Replaces the whole record, so a service left out becomes null even if an outer scope had set
    // it.
    CoreServices() = TCoreServices{mainForm, names, fields, rest};
}

TServiceScope::~TServiceScope() { CoreServices() = FSaved; }

} // namespace qv::testing
