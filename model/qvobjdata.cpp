// Data fields, metadata and the online-service side of the object base.

#include "core/texts.h"
#include "core/uil.h"
#include "model/modelhost.h"
#include "model/modelutils.h"
#include "model/qvobjs.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace qv {

std::string GUIDToRESTString(const TGUID& guid) { return GUIDToIDString(guid); }

TGUID StrToGUIDOrNew(std::string_view text, bool create)
{
    std::string t(TrimView(text));
    if (t.empty())
        return create ? TGUID::NewGUID() : TGUID{};
    if (t.front() != '{' && t.back() != '}')
        t = "{" + t + "}";
    TGUID g;
    if (TryBracedTextToGUID(t, g))
        return g;
    return create ? TGUID::NewGUID() : TGUID{};
}

TGUID TQV_Object::ReadGuidfromAttribs(const TXmlAttributes& attributes)
{
    return StrToGUIDOrNew(attributes.Value("guid"), true);
}

std::string TQV_Object::GetMetaDataField(const TQV_Object* obj, const std::string& name)
{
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
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && d) ? d.get() : mangled;
    auto pos = name.rfind("::");
    return pos == std::string::npos ? name : name.substr(pos + 2);
}

namespace {

// "/Date(1700000000000)/" or "/Date(1700000000000+0100)/": the milliseconds.
bool serviceDateMillis(const nlohmann::ordered_json& v, int64_t& ms)
{
    if (!v.is_string())
        return false;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.rfind("/Date(", 0) != 0)
        return false;
    size_t i = 6;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
        neg = true;
        ++i;
    }
    size_t start = i;
    int64_t r = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (r > (INT64_MAX - 9) / 10)
            return false;
        r = r * 10 + (s[i] - '0');
        ++i;
    }
    if (i == start || s.find(")/", i) == std::string::npos)
        return false;
    ms = neg ? -r : r;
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
    audit.CreatedBy = textMember(json, "Created_by");
    audit.ModifiedBy = textMember(json, "Modified_by");
}

} // namespace qv
