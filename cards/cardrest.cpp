// Card formats and layouts as entities of the online service.

#include "cards/cardobjs.h"

#include "core/logger.h"
#include "model/eventhost.h"

#include <algorithm>
#include <stdexcept>

namespace qv {

namespace {

// Reads and writes card formats and card layouts as rows of the online service. Incoming JSON goes
// through CreateObjectFromJSON, which makes the object in its list and lets SetDBDataJson check
// the required members, take over the id and parse the XML. Outgoing data leaves through GetDBData
// under the same member names. Layouts are entered by name, so clashes get a numbered name, and
// rows that cannot be parsed are dropped with a notice in FServiceNotices. Delete takes objects
// out of lookup tables without freeing them.
const std::string& MemberText(const nlohmann::ordered_json& json, const char* name)
{
    if (!json.is_object() || !json.contains(name) || !json.at(name).is_string())
        throw std::runtime_error(std::string("The card entity has no member \"") + name + "\"");
    return json.at(name).get_ref<const std::string&>();
}

// Both members are tested before a caller changes its object, so a row lacking one throws while
// the object is still as it was.
void RequireMembers(const nlohmann::ordered_json& json, const char* a, const char* b)
{
    MemberText(json, a);
    MemberText(json, b);
}

// Unlike MemberText this does not throw: a missing or non-text id gives an empty GUID, and the
// callers then keep the id they have.
TGUID MemberGUID(const nlohmann::ordered_json& json, const char* name)
{
    if (!json.is_object() || !json.contains(name) || !json.at(name).is_string())
        return {};
    return StrToGUIDOrNew(json.at(name).get<std::string>(), false);
}

} // namespace

// ---- format ----------------------------------------------------------------------------

void TQV_CardFormat::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    // A data set passed in is reused, so fields from an earlier use must go first.
    dbdata->Clear();
    dbdata->SetField("Format_data", GetFormatXML());
    dbdata->SetField("Format_name", FName);
    dbdata->SetField("Cardformat_ID", GUIDToRESTString(FGUID));
}

void TQV_CardFormat::SetDBDataJson(const nlohmann::ordered_json& json)
{
    RequireMembers(json, "Format_data", "Format_name");
    const TGUID g = MemberGUID(json, "Cardformat_ID");
    if (!g.IsEmpty())
        FGUID = g;
    // The data is loaded before the name is set, so the row's Format_name has the last word.
    LoadCardformatdata(MemberText(json, "Format_data"));
    const std::string name = MemberText(json, "Format_name");
    SetName(name);
    FDisplayname = name;
}

std::string TQV_CardFormat::GetRESTURI()
{
    // An address already stored wins; the one built from FGUID serves objects that have none yet.
    return FRESTURI.empty() ? "Cardformats(" + GUIDToODataLiteral(FGUID) + ")" : FRESTURI;
}

std::vector<IQV_RESTObject*> TQV_CardFormats::GetEntryList()
{
    std::vector<IQV_RESTObject*> out;
    for (TQV_CardFormat* f : FormatList())
        out.push_back(f);
    return out;
}

IQV_RESTObject* TQV_CardFormats::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    std::unique_ptr<TQV_CardFormat> f = Add();
    f->SetDBDataJson(json);
    f->SetAuditDataJson(json);
    TQV_CardFormat* entered = Add(std::move(f));
    // The pointer returned by the second Add is the one handed to the caller, so the audit data is
    // put on that object too.
    entered->SetAuditDataJson(json);
    return entered;
}

void TQV_CardFormats::Delete(IQV_RESTObject* obj)
{
    if (auto* f = dynamic_cast<TQV_CardFormat*>(obj)) {
        // Remove hands over ownership; without moving the result into FOwned the object would be
        // destroyed at the end of this block.
        std::unique_ptr<TQV_CardFormat> out = Remove(f);
        // Taken out of the tables but not freed: the service may still hold it.
        if (out) {
            out->FOwner = this;
            FOwned.push_back(std::move(out));
        }
    }
}

// ---- layout ----------------------------------------------------------------------------

void TQV_CardLayout::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    dbdata->Clear();
    dbdata->SetField("Layout_data", GetLayoutXML());
    dbdata->SetField("Layout_name", DisplayName());
    dbdata->SetField("Cardlayout_ID", GUIDToRESTString(FGUID));
}

void TQV_CardLayout::SetDBDataJson(const nlohmann::ordered_json& json)
{
    RequireMembers(json, "Layout_data", "Layout_name");
    const TGUID g = MemberGUID(json, "Cardlayout_ID");
    if (!g.IsEmpty())
        FGUID = g;
    std::string why;
    // A parse failure does not throw here. It is recorded in FRefused and FRefusal, and
    // CreateObjectFromJSON acts on it.
    FRefused = !LoadCardLayoutData(MemberText(json, "Layout_data"), &why);
    FRefusal = FRefused ? why : std::string();
    // The name is set for a refused layout as well, because the notice about it quotes the name.
    FName = MemberText(json, "Layout_name");
    if (FOwner && !FRefused) {
        // Another row of the same name would be replaced and freed by Enter while the
        // service's list still knows it: the later row takes a free name instead.
        if (TQV_CardLayout* other = FOwner->FindItemByName(FName); other && other != this) {
            const std::string taken = FName;
            // With "Menu" and "Menu (2)" both taken, the loop tries "Menu (2)", finds it, and
            // stops at "Menu (3)".
            for (int n = 2; FOwner->FindItemByName(FName); ++n)
                FName = taken + " (" + std::to_string(n) + ")";
            FOwner->FServiceNotices.push_back("Two card layouts on the online service are named \"" + taken +
                                             "\"; one is shown as \"" + FName + "\".");
        }
        FOwner->Enter(this);
    }
}

std::string TQV_CardLayout::GetRESTURI()
{
    return FRESTURI.empty() ? "Cardlayouts(" + GUIDToODataLiteral(FGUID) + ")" : FRESTURI;
}

std::vector<IQV_RESTObject*> TQV_CardLayouts::GetEntryList()
{
    std::vector<IQV_RESTObject*> out;
    for (TQV_CardLayout* l : LayoutList())
        out.push_back(l);
    return out;
}

IQV_RESTObject* TQV_CardLayouts::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    std::unique_ptr<TQV_CardLayout> l = Add();
    TQV_CardLayout* raw = l.get();
    // Owned by the list before the parse enters it under its name.
    FOwned.push_back(std::move(l));
    try {
        raw->SetDBDataJson(json);
    } catch (...) {
        // The list already owns the object, so a failed read must take it out again before the
        // exception goes on.
        Free(raw);
        throw;
    }
    if (raw->FRefused) {
        // Left out; the other layouts load, and the user is told which one, once: the sync
        // reads a row no layout holds again after the first read.
        const std::string notice = "The card layout \"" + raw->FName + "\" on the online service cannot be read (" +
                                   raw->FRefusal + ") and is left out.";
        // Notices are compared by their whole text, so the same layout refused for another reason
        // is reported again.
        if (std::find(FServiceNotices.begin(), FServiceNotices.end(), notice) == FServiceNotices.end()) {
            FServiceNotices.push_back(notice);
            TQVLogger::Log(notice);
        }
        Free(raw);
        // Null means the row was skipped, not that the read failed; a missing member throws
        // instead.
        return nullptr;
    }
    raw->FUserDef = true;
    raw->SetAuditDataJson(json);
    raw->SetAuditDataJson(json);
    return raw;
}

void TQV_CardLayouts::Delete(IQV_RESTObject* obj)
{
    auto* l = dynamic_cast<TQV_CardLayout*>(obj);
    if (!l)
        return;
    // The id entry is erased only if it points to this very object; another layout registered
    // under the same id stays findable.
    auto jt = FCardlayoutByIdMap.find(GUIDToRESTString(l->FGUID));
    if (jt != FCardlayoutByIdMap.end() && jt->second == l)
        FCardlayoutByIdMap.erase(jt);
}

} // namespace qv
