/*
 * Keeps an event's guest relations, each an ordered pair of GUIDs with a type and a preference, in
 * three structures that must agree: FOrder owns the objects by sequence number, FRelationMap finds
 * them by pair, and FRelationsByGuid lists each guest's partners. New relations from XML, JSON or
 * SetRelation all end in AddRelation; single removals go through Take and then UnlinkIfUnrelated.
 * Additions, changes and freeing removals are passed to the REST module when there is one.
 * Questions about one guest go through the adjacency, whole-list output walks FOrder, and both
 * yield insertion order.
 */
#include "event/guestrelations.h"

#include "core/logger.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/xmlescape.h"
#include "event/eventservices.h"
#include "model/guests.h"
#include "model/scoretables.h"

#include <algorithm>
#include <charconv>

namespace qv {

namespace {

// A decimal integer as 64 bits (so that far-out values still clamp the right way);
// 0 when the text is no integer.
int64_t ReadPreference(std::string_view text)
{
    text = TrimView(text);
    // std::from_chars accepts a leading minus but no plus, so the plus is dropped first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // On overflow from_chars leaves v unchanged, so the sign picks the limit:
    // "99999999999999999999" gives INT64_MAX, the same with a minus INT64_MIN.
    if (ec == std::errc::result_out_of_range)
        return (!text.empty() && text.front() == '-') ? INT64_MIN : INT64_MAX;
    // The whole text must be consumed: "12a" stops at the "a" and counts as 0, as does an empty
    // text.
    if (ec != std::errc() || p != text.data() + text.size())
        return 0;
    return v;
}

// Folds ASCII letters only; a text shorter than the prefix never matches.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && UpperAscii(text.substr(0, prefix.size())) == UpperAscii(prefix);
}

} // namespace

// ---- TGuestRelation -------------------------------------------------------------------

TGuestRelation::TGuestRelation(TGuestRelationList* owner, const TGUID& guid1, const TGUID& guid2,
                               const std::string& type, TPreference pref)
    : FOwner(owner), FGuestID1(guid1), FGuestID2(guid2), FRelType(type), FRelPref(ClampPreference(pref))
{
}

TPreference TGuestRelation::ClampPreference(int64_t pref)
{
    // Clamped while still 64 bits wide and narrowed afterwards, so a huge value ends at the limit
    // instead of wrapping to an unrelated one.
    return TPreference(std::clamp<int64_t>(pref, kPreferenceMin, kPreferenceMax));
}

TGuestRelation* TGuestRelation::CreateFromXML(TGuestRelationList* owner, const TXmlAttributes& attributes)
{
    // The unclamped value is kept for the range test, so an out-of-range preference is logged with
    // its original text before it is clamped. A missing or unreadable number that reads as 0 is
    // not reported as such.
    int64_t pref = ReadPreference(attributes.Value("pref"));
    if (pref < kPreferenceMin || pref > kPreferenceMax)
        TQVLogger::Log("RELATION_PREF_CLAMPED", {attributes.Value("pref")});
    auto rel = std::make_unique<TGuestRelation>(owner, StrToGUIDOrNew(attributes.Value("guest1"), true),
                                                StrToGUIDOrNew(attributes.Value("guest2"), true),
                                                attributes.Value("reltype"), ClampPreference(pref));
    // Taken before the call: arguments have no fixed order of evaluation, so rel->Key() beside
    // std::move(rel) could run on an emptied pointer.
    TDoubleGUID key = rel->Key();
    return owner->AddRelation(key, std::move(rel));
}

float TGuestRelation::CalculateScore(float distance) const { return RelationScore(FRelPref, distance); }

TQV_Guest* TGuestRelation::GetELinkedGuest() const { return FOwner ? FOwner->GuestFromGUID(FGuestID2) : nullptr; }

// A preference of -5 gives the key text plus ":H5", 5 gives ":L5" and 0 gives ":L0". The cast to
// int comes before the negation.
std::string TGuestRelation::GetAsString2() const
{
    std::string s = GUIDToRESTString(FGuestID2);
    if (FRelPref < 0)
        return s + ":H" + std::to_string(-int(FRelPref));
    return s + ":L" + std::to_string(int(FRelPref));
}

// A dataset handed in is cleared and reused, so no field of an earlier object survives; otherwise
// one is created. Without an owner the event id is written as an empty GUID.
void TGuestRelation::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    else
        dbdata->Clear();
    dbdata->SetFieldAsGuid("FK_event_ID", FOwner ? FOwner->EventID() : TGUID{});
    dbdata->SetFieldAsGuid("FK_guest_ID", FGuestID1);
    dbdata->SetFieldAsGuid("FK_linkedguest_ID", FGuestID2);
    dbdata->SetField("TYPE", FRelType);
    dbdata->SetField("PREF", std::to_string(int(FRelPref)));
}

// The JSON first becomes a dataset, through the REST module if there is one and directly
// otherwise, so both ways share the same field reading below. A PREF that is no integer reads as 0
// before the clamp.
void TGuestRelation::SetDBDataJson(const nlohmann::ordered_json& json)
{
    FRESTURI = JSONFieldToText(json, "__resturi");
    TGenericDataSet ds;
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateDatasetFromJSON(this, ds, json);
    else
        ds.AssignJSONObject(&json);
    FGuestID1 = RESTStringToGUIDOrEmpty(ds.GetField("FK_guest_ID"));
    FGuestID2 = RESTStringToGUIDOrEmpty(ds.GetField("FK_linkedguest_ID"));
    FRelType = ds.GetField("TYPE");
    FRelPref = ClampPreference(ReadPreference(ds.GetField("PREF")));
}

// A URI given by the service or by SetRESTURI wins; otherwise the address is composed from the
// event id and both guest ids, which together form the key.
std::string TGuestRelation::GetRESTURI()
{
    if (!FRESTURI.empty())
        return FRESTURI;
    return "Guestrelations(FK_event_ID=" + GUIDToODataLiteral(FOwner ? FOwner->EventID() : TGUID{}) +
           ",FK_guest_ID=" + GUIDToODataLiteral(FGuestID1) + ",FK_linkedguest_ID=" + GUIDToODataLiteral(FGuestID2) +
           ")";
}

// ---- TGuestRelationList ---------------------------------------------------------------

TGuestRelationList::TGuestRelationList(const TGUID& eventID, std::function<TQV_Guest*(const TGUID&)> guestLookup)
    : FEventID([eventID] { return eventID; }), FGuestLookup(std::move(guestLookup))
{
}

TGuestRelationList::TGuestRelationList(std::function<TGUID()> eventID,
                                       std::function<TQV_Guest*(const TGUID&)> guestLookup)
    : FEventID(std::move(eventID)), FGuestLookup(std::move(guestLookup))
{
}

TGuestRelationList::~TGuestRelationList() { Clear(); }

// Both guests get an entry naming the same key, so either one leads to the relation. A second Link
// for the pair just overwrites the entries.
void TGuestRelationList::Link(const TGUID& a, const TGUID& b, const TDoubleGUID& key)
{
    // Few relations per guest: the inner tables start small.
    auto ia = FRelationsByGuid.try_emplace(a, 8, 75).first;
    // Used before the second try_emplace, because that insertion may rehash the outer map and
    // invalidate ia.
    ia->second.Put(b, key, {});
    auto ib = FRelationsByGuid.try_emplace(b, 8, 75).first;
    ib->second.Put(a, key, {});
}

// The adjacency keeps a pair while either direction exists.
void TGuestRelationList::UnlinkIfUnrelated(const TGUID& a, const TGUID& b)
{
    // Must run after the relation has left FRelationMap, since that map decides what remains. If A
    // to B is gone but B to A exists, both entries are rewritten to name B to A.
    TDoubleGUID remaining{};
    bool keep = false;
    if (FRelationMap.ContainsKey({a, b})) {
        remaining = {a, b};
        keep = true;
    } else if (FRelationMap.ContainsKey({b, a})) {
        remaining = {b, a};
        keep = true;
    }
    // Each side is looked up afresh, so erasing an emptied table cannot upset the next turn. When
    // a equals b, the second turn may find the table already gone and skips it.
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        auto it = FRelationsByGuid.find(x);
        if (it == FRelationsByGuid.end())
            continue;
        if (keep) {
            it->second.Put(y, remaining, {});
        } else {
            it->second.Remove(y, {});
            if (it->second.IsEmpty())
                FRelationsByGuid.erase(it);
        }
    }
}

// Removes the relation from the map and the owning order and hands ownership to the caller. The
// adjacency stays untouched: AddRelation overwrites it through Link, RemoveRelation tidies it
// through UnlinkIfUnrelated.
std::unique_ptr<TGuestRelation> TGuestRelationList::Take(const TDoubleGUID& key)
{
    bool found = false;
    TGuestRelation* rel = FRelationMap.Remove(key, nullptr, found);
    if (!found || !rel)
        return nullptr;
    // extract unhooks the node without destroying the relation, which erase would do.
    auto node = FOrder.extract(rel->FSeq);
    return std::move(node.mapped());
}

// The key should equal the relation's own Key(), because RemoveGuest and Delete later look it up
// by that. A null relation is refused with nullptr. The returned pointer stays owned by the list.
TGuestRelation* TGuestRelationList::AddRelation(const TDoubleGUID& key, std::unique_ptr<TGuestRelation> relation)
{
    if (!relation)
        return nullptr;
    TGuestRelation* rel = relation.get();
    rel->FOwner = this;
    // One already stored under the key is replaced and freed.
    std::unique_ptr<TGuestRelation> old = Take(key);
    // Numbers only grow, so a relation that replaces another moves to the end of the order. The
    // old one must be taken out before Put, or Take would find the new one under the key.
    rel->FSeq = FNextSeq++;
    FRelationMap.Put(key, rel, nullptr);
    FOrder.emplace(rel->FSeq, std::move(relation));
    Link(key.G1, key.G2, key);
    if (IQVRESTModule* m = GetRESTModule())
        m->CreateRESTObject(rel, false);
    return rel;
}

// An existing relation is changed in place and keeps its sequence number, hence its position in
// files and link texts. NotifyUpdate is not called here.
TGuestRelation* TGuestRelationList::SetRelation(const TGUID& guid1, const TGUID& guid2, const std::string& linktype,
                                                int pref, bool /*addReverse*/)
{
    if (TGuestRelation* rel = Find(guid1, guid2)) {
        rel->FRelType = linktype;
        rel->FRelPref = TGuestRelation::ClampPreference(pref);
        if (IQVRESTModule* m = GetRESTModule())
            m->UpdateRESTObject(rel);
        return rel;
    }
    auto rel = std::make_unique<TGuestRelation>(this, guid1, guid2, linktype, TGuestRelation::ClampPreference(pref));
    return AddRelation({guid1, guid2}, std::move(rel));
}

void TGuestRelationList::SetRelation(const TQV_Guest* guest1, const TQV_Guest* guest2, const std::string& linktype,
                                     int pref, bool addReverse)
{
    if (!guest1 || !guest2)
        return;
    SetRelation(guest1->GetGUID(), guest2->GetGUID(), linktype, pref, false);
    if (addReverse)
        SetRelation(guest2->GetGUID(), guest1->GetGUID(), linktype, pref, false);
}

std::unique_ptr<TGuestRelation> TGuestRelationList::RemoveRelation(const TGUID& guid1, const TGUID& guid2,
                                                                   bool bFreeObject)
{
    // Taken out first, so that UnlinkIfUnrelated no longer sees this direction. The object itself
    // still lives when the REST module is told to delete its record.
    std::unique_ptr<TGuestRelation> rel = Take({guid1, guid2});
    UnlinkIfUnrelated(guid1, guid2);
    if (rel && bFreeObject) {
        if (IQVRESTModule* m = GetRESTModule())
            m->DeleteRESTObject(rel.get());
        return nullptr;
    }
    return rel;
}

// An empty typ matches every type and so removes all relations going out from the guest; those
// pointing to it stay. The partners are copied first because each removal frees a relation.
void TGuestRelationList::RemoveRelations(const TGUID& guid, const std::string& typ)
{
    // The type of (guid, other) itself decides, whichever direction the adjacency entry
    // names. In the order the relations were made: the service sees the removals in it.
    std::vector<TGUID> others;
    for (TGuestRelation* rel : Relations(guid, false))
        if (rel->FRelType.starts_with(typ))
            others.push_back(rel->FGuestID2);
    for (const TGUID& other : others)
        RemoveRelation(guid, other, true);
}

void TGuestRelationList::RemoveGuest(const TGUID& guid)
{
    // In the order the relations were made, not in that of the adjacency's hash, which
    // differs from run to run: the service sees the removals in it.
    std::vector<TDoubleGUID> keys;
    // With both directions asked for, each key keeps its own order of GUIDs, so a relation
    // pointing to the guest is removed as (x, guid).
    for (TGuestRelation* rel : Relations(guid, true))
        keys.push_back(rel->Key());
    for (const TDoubleGUID& key : keys)
        RemoveRelation(key.G1, key.G2, true);
}

TGuestRelation* TGuestRelationList::Find(const TGUID& guid1, const TGUID& guid2) const
{
    return FRelationMap.Get({guid1, guid2}, nullptr);
}

TGuestRelations TGuestRelationList::GetRelationsForGuest(const TGUID& guid) const
{
    return Relations(guid, false);
}

TGuestRelations TGuestRelationList::GetRelationsTouching(const TGUID& guid) const
{
    return Relations(guid, true);
}

// The adjacency only says who the partners are; its stored key names just one direction, so each
// wanted direction is looked up in FRelationMap.
TGuestRelations TGuestRelationList::Relations(const TGUID& guid, bool bothWays) const
{
    TGuestRelations list;
    auto it = FRelationsByGuid.find(guid);
    if (it == FRelationsByGuid.end())
        return list;
    it->second.ForEach([&](const TGUID& other, const TDoubleGUID&) {
        if (TGuestRelation* rel = Find(guid, other))
            list.push_back(rel);
        // A relation of a guest to itself was already found above and would otherwise be listed
        // twice.
        if (bothWays && other != guid)
            if (TGuestRelation* rel = Find(other, guid))
                list.push_back(rel);
    });
    // Link texts are stored in guest fields and written to files: insertion order.
    std::sort(list.begin(), list.end(), [](const TGuestRelation* a, const TGuestRelation* b) { return a->FSeq < b->FSeq; });
    return list;
}

// ESCORT yields the partner of the earliest "ESCORT0" relation, without a preference. The other
// two fields join texts with "|": preferences 5 and -3 give the form id:L5|id:H3. Types are
// compared without regard to case.
std::string TGuestRelationList::GetRelationsAsString(const TGUID& guid, const std::string& fieldname) const
{
    std::string result;
    TGuestRelations rels = GetRelationsForGuest(guid);
    if (SameAsciiNoCase(fieldname, "ESCORT")) {
        for (TGuestRelation* rel : rels)
            if (SameAsciiNoCase(rel->FRelType, "ESCORT0") && rel->FGuestID1 == guid)
                return GUIDToRESTString(rel->FGuestID2);
        return result;
    }
    std::string_view prefix;
    if (SameAsciiNoCase(fieldname, "ESCORTLINKS"))
        prefix = "ESCORTS";
    else if (SameAsciiNoCase(fieldname, "GUESTLINKS"))
        prefix = "LINK";
    else
        return result;
    for (TGuestRelation* rel : rels) {
        if (StartsWithNoCase(rel->FRelType, prefix) && rel->FGuestID1 == guid) {
            if (!result.empty())
                result += '|';
            result += rel->GetAsString2();
        }
    }
    return result;
}

// Without createdata this is a plain lookup that may answer nullptr. With it, a missing relation
// is created and also goes through AddRelation, REST module included; an existing one is returned
// unchanged.
TGuestRelation* TGuestRelationList::GetObjectFromKey_DGUID(const TDoubleGUID& key, const TGenericDataSet* createdata)
{
    if (TGuestRelation* rel = FRelationMap.Get(key, nullptr))
        return rel;
    if (!createdata)
        return nullptr;
    auto rel = std::make_unique<TGuestRelation>(
        this, key.G1, key.G2, createdata->GetField("TYPE"),
        TGuestRelation::ClampPreference(ReadPreference(createdata->GetField("PREF"))));
    return AddRelation(key, std::move(rel));
}

std::vector<TDoubleGUID> TGuestRelationList::GetEntryKeyList_DGUID() const
{
    std::vector<TDoubleGUID> keys;
    keys.reserve(FOrder.size());
    for (const auto& [seq, rel] : FOrder)
        keys.push_back(rel->Key());
    return keys;
}

// The pointers remain owned by the list and hold only until the relation is removed, replaced or
// cleared.
TGuestRelations TGuestRelationList::GetRelations() const
{
    TGuestRelations list;
    list.reserve(FOrder.size());
    for (const auto& [seq, rel] : FOrder)
        list.push_back(rel.get());
    return list;
}

// Writes the attributes that CreateFromXML reads back. Only the type is free text and needs
// escaping.
void TGuestRelationList::WriteXML(std::ostream& file) const
{
    file << "<guestrelations>\n";
    for (const auto& [seq, rel] : FOrder) {
        file << "<guestrelation guest1=\"" << GUIDToRESTString(rel->FGuestID1) << "\" guest2=\""
             << GUIDToRESTString(rel->FGuestID2) << "\" reltype=\"" << XMLEscape(rel->FRelType) << "\" pref=\""
             << int(rel->FRelPref) << "\" />\n";
    }
    file << "</guestrelations>\n";
}

// The map of raw pointers goes before FOrder frees the objects. DeleteRESTObject is not called, so
// this empties the list without asking for online records to be deleted.
void TGuestRelationList::Clear()
{
    FRelationMap.Clear();
    FRelationsByGuid.clear();
    FOrder.clear();
}

std::vector<IQV_RESTObject*> TGuestRelationList::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    list.reserve(FOrder.size());
    for (const auto& [seq, rel] : FOrder)
        list.push_back(rel.get());
    return list;
}

// JSON that is no object gives nullptr. Audit data is set before AddRelation, so the relation is
// complete when the REST module gets it. The listeners are told here, as AddRelation does not call
// NotifyUpdate.
IQV_RESTObject* TGuestRelationList::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return nullptr;
    TGUID g1 = JSONFieldToGUID(json, "FK_guest_ID");
    TGUID g2 = JSONFieldToGUID(json, "FK_linkedguest_ID");
    auto rel = std::make_unique<TGuestRelation>(this, g1, g2, JSONFieldToText(json, "TYPE"),
                                                TGuestRelation::ClampPreference(ReadPreference(JSONFieldToText(json, "PREF"))));
    rel->SetAuditDataJson(json);
    TGuestRelation* added = AddRelation({g1, g2}, std::move(rel));
    NotifyUpdate();
    return added;
}

std::string TGuestRelationList::GetRESTURI() { return "Guestrelations?$filter=FK_event_ID eq " + GUIDToODataLiteral(EventID()); }

void TGuestRelationList::Delete(IQV_RESTObject* obj)
{
    // Acts only on the very object stored under its key; another type, null or a relation no
    // longer listed is ignored.
    auto* rel = dynamic_cast<TGuestRelation*>(obj);
    if (!rel || FRelationMap.Get(rel->Key(), nullptr) != rel)
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->DeleteRESTObject(rel);
    // Copied because the relation is freed below. Passing false avoids a second deletion of the
    // online record; the returned unique_ptr is dropped at once, which frees the object.
    TDoubleGUID key = rel->Key();
    RemoveRelation(key.G1, key.G2, false);
}

void TGuestRelationList::NotifyUpdate()
{
    // During loading, syncing or import both the listeners and FOnNotified are skipped.
    if (HostLoading() || HostSyncing() || HostInImport())
        return;
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    if (FOnNotified)
        FOnNotified();
}

} // namespace qv
