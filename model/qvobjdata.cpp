// Data fields, metadata and the online-service side of the object base.

#include "core/texts.h"
#include "core/uil.h"
#include "core/restmodule.h"
#include "model/eventhost.h"
#include "model/modelhost.h"
#include "model/modelutils.h"
#include "model/qvobjs.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace qv {

TGUID TQV_Object::ReadGuidfromAttribs(const TXmlAttributes& attributes)
{
    return StrToGUIDOrNew(attributes.Value("guid"), true);
}

std::string TQV_Object::GetMetaDataField(const TQV_Object* obj, const std::string& name)
{
    // No object and no metadata both give an empty text, and reading does not create the dataset
    // as GetOrCreateMetaData would.
    if (!obj || !obj->FMetaData)
        return {};
    return obj->FMetaData->GetField(name);
}

TGenericDataSet& TQV_Object::GetOrCreateMetaData()
{
    if (!FMetaData)
        FMetaData = std::make_unique<TGenericDataSet>();
    return *FMetaData;
}

std::string TQV_Object::GetHintText()
{
    if (FHint.empty())
        return {};
    // A user object's hint goes out as stored, without the language lookup and without decoding
    // line breaks.
    if (FUserObject)
        return FHint;
    // Language texts keep line breaks as the two characters backslash and n.
    return DecodeLineBreaks(GetUILText("OBJECT_HINTS", FHint, FHint));
}

std::string TQV_Object::GetFieldValue(const std::string& fieldname)
{
    if (modelutils::SameText(fieldname, "TABLEID"))
        return GetTableID();
    if (modelutils::SameText(fieldname, "DESCRIPTION"))
        return FDescription;
    if (modelutils::SameText(fieldname, "OCCUPIED_SEATS")) {
        // CalcSeatCount adds to its arguments instead of setting them, so both have to start at 0.
        int32_t total = 0, occupied = 0;
        CalcSeatCount(total, occupied);
        return std::to_string(occupied);
    }
    return GetMetaDataField(this, fieldname);
}

void TQV_Object::FillDBFields(TGenericDataSet& dataset)
{
    if (FUniqueID.IsEmpty())
        throw std::logic_error("FillDBFields: object without GUID");
    IQVModelHost* host = GetModelHost();
    dataset.SetFieldAsGuid("FK_event_ID", host ? host->GetEventGUID() : TGUID{});
    dataset.SetFieldAsGuid("FK_object_ID", FUniqueID);
}

void TQV_Object::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    // A dataset passed in is emptied and reused, so it stays at the same address but loses its old
    // fields.
    if (dbdata)
        dbdata->Clear();
    else
        dbdata = std::make_unique<TGenericDataSet>();
    FillDBFields(*dbdata);
}

void TQV_Object::SetAuditDataJson(const nlohmann::ordered_json& json) { AuditDataFromJSON(FAuditData, json); }

std::string TQV_Object::GetObjectClassName()
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns malloc memory, hence std::free as the deleter. If it fails, the
    // mangled name serves instead. Cutting after the last :: turns qv::TQV_Object into TQV_Object.
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && d) ? d.get() : mangled;
    auto pos = name.rfind("::");
    return pos == std::string::npos ? name : name.substr(pos + 2);
}

namespace {

bool serviceDateMillis(const nlohmann::ordered_json& v, int64_t& ms)
{
    // rfind from position 0 can match only at the front, which makes this a prefix test. On false,
    // ms is untouched.
    if (!v.is_string() || v.get_ref<const std::string&>().rfind("/Date(", 0) != 0)
        return false;
    ms = ODataDateToMS(v.get_ref<const std::string&>());
    return true;
}

std::string textMember(const nlohmann::ordered_json& json, const char* name)
{
    auto it = json.find(name);
    if (it == json.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

} // namespace

void AuditDataFromJSON(TAuditData& audit, const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return;
    int64_t ms = 0;
    if (auto it = json.find("Ts_create"); it != json.end() && serviceDateMillis(*it, ms))
        audit.TsCreate = ms;
    if (auto it = json.find("Ts_modif"); it != json.end() && serviceDateMillis(*it, ms))
        audit.TsModif = ms;
    // Names are overwritten even when absent, with empty text, whereas a stamp that is missing or
    // not in service date form keeps its old value.
    audit.CreatedBy = textMember(json, "Created_by");
    audit.ModifiedBy = textMember(json, "Modified_by");
}

void TAuditData::AssignJson(const nlohmann::ordered_json& json)
{
    auto text = [&](const char* name) {
        // at throws when the member is missing, so both stamps must be present here, unlike in
        // AuditDataFromJSON. They are fetched before any field changes; one that is null or other
        // non-text counts as empty and keeps the old time.
        const auto& v = json.at(name);
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    const std::string modif = text("Ts_modif");
    const std::string create = text("Ts_create");
    if (!modif.empty())
        TsModif = ODataDateToMS(modif);
    if (!create.empty())
        TsCreate = ODataDateToMS(create);
    CreatedBy = textMember(json, "Created_by");
    ModifiedBy = textMember(json, "Modified_by");
}

void TAuditData::AssignDataset(const TGenericDataSet& data)
{
    TsCreate = DateTimeTextToMS(data.GetField("Ts_create"));
    TsModif = DateTimeTextToMS(data.GetField("Ts_modif"));
    CreatedBy = data.GetField("Created_by");
    ModifiedBy = data.GetField("Modified_by");
}

namespace {
bool ServiceStamps()
{
    // While the REST module reports online, SetCreated and SetModified change nothing; without a
    // module the stamps are made locally.
    IQVRESTModule* m = GetRESTModule();
    return m && m->GetERESTOnline();
}
std::string LoggedInUser()
{
    IQVEventHost* h = GetEventHost();
    IQVUser* u = h ? h->GetCurrentUser() : nullptr;
    return u ? u->GetUserId() : std::string();
}
// Whole seconds turned to milliseconds, so the last three digits are 0: 1700000000 becomes
// 1700000000000.
int64_t NowWholeSecondsMS() { return int64_t(std::time(nullptr)) * 1000; }
} // namespace

void TAuditData::SetCreated()
{
    if (ServiceStamps())
        return;
    // One clock reading fills both stamps, so a new record shows equal times for creation and
    // change.
    TsCreate = TsModif = NowWholeSecondsMS();
    CreatedBy = ModifiedBy = LoggedInUser();
}

void TAuditData::SetModified()
{
    if (ServiceStamps())
        return;
    TsModif = NowWholeSecondsMS();
    ModifiedBy = LoggedInUser();
}

} // namespace qv
