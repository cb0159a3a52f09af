/*
 * Keeps an event in memory so that model code can run without the application. Guests, groups and
 * relations sit in vectors of owning pointers and are found by linear search, while seating uses
 * two maps that mirror each other. Group changes by guid or by group ID end in AddGuestToGroup,
 * which takes the guest out of the old group before adding it to the new one. EventFixtureScope
 * installs host and online module before a test and removes them after the guests and groups are
 * gone.
 */
#include "fakeevent.h"

#include "model/scoretables.h"

#include <algorithm>

namespace qv::Testing {

float FakeRelation::CalculateScore(float d) const { return RelationScore(Pref, d); }

// ---- seating: swap as the seat assignment does, refusing moves of frozen guests ----

TQV_Guest* FakeSeating::SeatGuest(TQV_Seat* seat, TQV_Guest* guest)
{
    // The result is the guest who sat here before. Null means that the seat was empty or that a
    // frozen guest blocked the move, so callers must ask GetGuest to tell the two apart. Passing a
    // null guest empties the seat.
    TQV_Guest* previous = GetGuest(seat);
    auto frozen = [&](const TQV_Guest* g) { return g && std::count(Frozen.begin(), Frozen.end(), g) > 0; };
    if (frozen(previous) || frozen(guest))
        return nullptr;
    if (previous == guest)
        return previous;
    // The old seat must be looked up before the maps change. With A on S1 and B on S2, seating A
    // on S2 erases both pairs, enters A on S2, then puts B on S1 and returns B.
    TQV_Seat* old = guest ? GetSeat(guest) : nullptr;
    if (previous) {
        ByGuest.erase(previous);
        BySeat.erase(seat);
    }
    if (old) {
        BySeat.erase(old);
        ByGuest.erase(guest);
    }
    if (guest) {
        BySeat[seat] = guest;
        ByGuest[guest] = seat;
    }
    // Only a guest who already had a seat leaves one to swap into. If the newcomer had none, the
    // previous guest ends up without a seat.
    if (previous && old) {
        BySeat[old] = previous;
        ByGuest[previous] = old;
    }
    return previous;
}

TQV_Guest* FakeSeating::GetGuest(const TQV_Seat* seat)
{
    const auto it = BySeat.find(seat);
    return it == BySeat.end() ? nullptr : it->second;
}

TQV_Seat* FakeSeating::GetSeat(const TQV_Guest* guest)
{
    const auto it = ByGuest.find(guest);
    return it == ByGuest.end() ? nullptr : it->second;
}

// The guest has to be read before the seat entry goes, since it is the key to the mirrored entry.
// The counter also rises for seats that nobody sat on.
void FakeSeating::RemoveSeat(TQV_Seat* seat)
{
    ++RemovedSeats;
    if (TQV_Guest* g = GetGuest(seat))
        ByGuest.erase(g);
    BySeat.erase(seat);
}

// Clears both maps without looking at Frozen; the freeze holds back SeatGuest only.
void FakeSeating::RemoveGuest(TQV_Guest* guest)
{
    if (TQV_Seat* s = GetSeat(guest))
        BySeat.erase(s);
    ByGuest.erase(guest);
}

// ---- event ----

FakeEvent::FakeEvent() : Guid(TGUID::NewGUID()) {}

// Clearing here, and not in the member destructors, keeps the rest of the event alive while guests
// and groups are destroyed. Calls back into the event, such as RegisterFreed, then still reach
// these overrides and a living Freed list.
FakeEvent::~FakeEvent()
{
    Guests.clear();
    Groups.clear();
}

// Empty names are not written, so the field is left out of the record instead of being stored as
// an empty text. FIndex is the zero-based position in the list.
TQV_Guest* FakeEvent::NewGuest(const std::string& first, const std::string& last)
{
    auto rec = std::make_unique<TGenericDataSet>();
    Guests.push_back(std::make_unique<TQV_Guest>(this, std::move(rec)));
    TQV_Guest* g = Guests.back().get();
    g->FIndex = int32_t(Guests.size() - 1);
    ++NextGuestIndex;
    if (!first.empty())
        g->FGuestData->SetField("FIRSTNAME", first);
    if (!last.empty())
        g->FGuestData->SetField("SURNAME", last);
    return g;
}

TQV_GuestGroup* FakeEvent::NewGroup(const std::string& groupid)
{
    Groups.push_back(TQV_GuestGroup::CreateGroupID(this, TGUID::NewGUID(), groupid));
    return Groups.back().get();
}

TQV_Guest* FakeEvent::GetGuest(const TGUID& guid)
{
    for (auto& g : Guests)
        if (g->GetGUID() == guid)
            return g.get();
    return nullptr;
}

TQV_GuestGroup* FakeEvent::GetGroup(const TGUID& guid)
{
    for (auto& g : Groups)
        if (g->GetGUID() == guid)
            return g.get();
    return nullptr;
}

TQV_GuestGroup* FakeEvent::GetGroupByGroupID(const std::string& groupid)
{
    for (auto& g : Groups)
        if (g->GetEGroupID() == groupid)
            return g.get();
    return nullptr;
}

// Three cases: an empty guid takes the guest out of the group and returns null, a known guid moves
// the guest there, and an unknown guid first creates a group with exactly that guid.
TQV_GuestGroup* FakeEvent::AddGuestToGroup(const TGUID& groupguid, TQV_Guest* guest)
{
    if (groupguid.IsEmpty()) {
        if (guest->FGroup)
            guest->FGroup->removeGuest(guest);
        // Pointer and stored group key are cleared together so that the guest and its record
        // agree.
        guest->FGroup = nullptr;
        guest->FGuestData->SetFieldInternal("FK_guestgroup_ID", "");
        return nullptr;
    }
    TQV_GuestGroup* g = GetGroup(groupguid);
    if (!g) {
        // The name comes from the list size: with two groups present the new one is called g3.
        Groups.push_back(TQV_GuestGroup::CreateGroupID(this, groupguid, "g" + std::to_string(Groups.size() + 1)));
        g = Groups.back().get();
    }
    // A guest who is already in the target group is not taken out first.
    if (guest->FGroup && guest->FGroup != g)
        guest->FGroup->removeGuest(guest);
    g->AddGuest(guest);
    return g;
}

// Resolves the ID to a guid, creating the group if needed, and leaves the move to AddGuestToGroup.
// An empty ID becomes an empty guid and so means no group.
TQV_GuestGroup* FakeEvent::AddGuestToGroupByID(const std::string& groupid, TQV_Guest* guest)
{
    if (groupid.empty())
        return AddGuestToGroup(TGUID{}, guest);
    TQV_GuestGroup* g = GetGroupByGroupID(groupid);
    if (!g)
        g = NewGroup(groupid);
    return AddGuestToGroup(g->GetGUID(), guest);
}

std::unique_ptr<TGenericDataSet> FakeEvent::NewGuestRecord(const std::string& dataline)
{
    auto r = std::make_unique<TGenericDataSet>();
    r->SetDataSet("FIRSTNAME,SURNAME,SYMNAME,CITY,COUNTRY,PHONE,EMAIL", dataline);
    return r;
}

// Takes over a filled record, so the name has to be derived from it before the guest joins a
// group. A null group leaves the guest ungrouped.
TQV_Guest* FakeEvent::AddNewGuestInGroup2(TQV_GuestGroup* group, std::unique_ptr<TGenericDataSet> data)
{
    Guests.push_back(std::make_unique<TQV_Guest>(this, std::move(data)));
    TQV_Guest* g = Guests.back().get();
    g->FIndex = int32_t(Guests.size() - 1);
    g->UpdateGuestName();
    if (group)
        group->AddGuest(g);
    return g;
}

std::unique_ptr<TQV_Guest> FakeEvent::RemoveGuest(TQV_Guest* guest)
{
    for (auto it = Guests.begin(); it != Guests.end(); ++it)
        if (it->get() == guest) {
            // Ownership moves out first, so the erase destroys only an empty pointer. A caller
            // that drops the result deletes the guest; null means the guest is not in this event.
            std::unique_ptr<TQV_Guest> out = std::move(*it);
            Guests.erase(it);
            return out;
        }
    return nullptr;
}

// Relations have a direction, and only those starting at the guest are listed. The pointers are
// borrowed and last until the relation is removed.
bool FakeEvent::GetGuestRelations(const TQV_Guest* guest, std::vector<IQVGuestRelation*>& list)
{
    list.clear();
    for (auto& r : Relations)
        if (r->G1 == guest->GetGUID())
            list.push_back(r.get());
    return !list.empty();
}

// Keeps one entry for each ordered pair: a repeated call changes preference and type in place, so
// pointers handed out earlier stay valid. The opposite direction is an entry of its own.
void FakeEvent::SetRelation(const TGUID& g1, const TGUID& g2, TPreference pref, const std::string& type)
{
    for (auto& r : Relations)
        if (r->G1 == g1 && r->G2 == g2) {
            r->Pref = pref;
            r->Type = type;
            return;
        }
    auto r = std::make_unique<FakeRelation>();
    r->G1 = g1;
    r->G2 = g2;
    r->Pref = pref;
    r->Type = type;
    Relations.push_back(std::move(r));
}

void FakeEvent::RemoveRelations(const TGUID& guid, const std::string& prefix)
{
    // The type must begin with the prefix. An empty prefix fits each type and removes all
    // relations that start at this guest.
    std::erase_if(Relations, [&](const auto& r) { return r->G1 == guid && r->Type.rfind(prefix, 0) == 0; });
}

void FakeEvent::RemoveRelation(const TGUID& g1, const TGUID& g2, bool both)
{
    std::erase_if(Relations, [&](const auto& r) {
        return (r->G1 == g1 && r->G2 == g2) || (both && r->G1 == g2 && r->G2 == g1);
    });
}

void FakeEvent::RemoveGuestRelations(const TQV_Guest* guest)
{
    const TGUID id = guest->GetGUID();
    std::erase_if(Relations, [&](const auto& r) { return r->G1 == id || r->G2 == id; });
}

IQVGuestRelation* FakeEvent::FindEscort0Relation(const TQV_Guest* guest)
{
    for (auto& r : Relations)
        if (r->G1 == guest->GetGUID() && r->Type == "ESCORT0")
            return r.get();
    return nullptr;
}

std::string FakeEvent::Relation(const TQV_Guest* g1, const TQV_Guest* g2) const
{
    for (auto& r : Relations)
        if (r->G1 == g1->GetGUID() && r->G2 == g2->GetGUID())
            return r->Type + " " + std::to_string(r->Pref);
    return {};
}

// ---- roles, prompts, host ----

bool FakeRole::IsCompatible(const TQV_Guest* g) const
{
    // A list of guests, once given, replaces the comparison of role ids altogether.
    if (!Compatible.empty())
        return std::count(Compatible.begin(), Compatible.end(), g) > 0;
    return g->FRoleID == Id;
}

IQVRole* FakeRoleConfig::FindRoleByID(int32_t id)
{
    for (auto& r : Roles)
        if (r->Id == id)
            return r.get();
    return nullptr;
}

// The requested id is ignored and the next one from the counter is used. NoFreeIds lets a test
// play the case where none is left.
IQVRole* FakeRoleConfig::AddGroupRole(TQV_GuestGroup* group, int32_t)
{
    if (NoFreeIds)
        return nullptr;
    Roles.push_back(std::make_unique<FakeRole>(NextGroupRoleId++, "group role"));
    Roles.back()->Group = group;
    return Roles.back().get();
}

void FakeRoleConfig::RemoveGroupRole(TQV_GuestGroup* group)
{
    // Roles without a group hold null, so a null argument would remove all of those.
    std::erase_if(Roles, [&](const auto& r) { return r->Group == group; });
}

// The question is recorded whatever the answer. On a refusal the data set stays untouched;
// otherwise the prepared form values are written into it.
bool FakePrompts::ShowDynamicPrompt(const std::string& id, TGenericDataSet& ds)
{
    Asked.push_back(id);
    if (!Answer)
        return false;
    for (const auto& [k, v] : FormValues)
        ds.SetField(k, v);
    return true;
}

FakeEventHost::FakeEventHost() = default;
FakeEventHost::~FakeEventHost() = default;

bool FakeEventHost::IsUserAuthorized(const std::string& right)
{
    // With no user set, each right is granted. With one, only the Rights list decides, not the
    // user's own flags.
    return !User || std::count(Rights.begin(), Rights.end(), right) > 0;
}

void FakeEventHost::DrawRoleImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y, bool)
{
    // Shows up on a recording canvas as a filled 20 x 20 square per role picture.
    if (index >= 0)
        cvs->FillRectangle(GetGraphicsFactory()->CreateSolidBrush(0xFF00FF00), x, y, 20, 20);
}

void RecordingRESTModule::UpdateDatasetFromJSON(IQV_RESTObject* o, TGenericDataSet& ds,
                                                const nlohmann::ordered_json& json)
{
    note("UpdateDatasetFromJSON", o);
    // Null deletes the field and strings are stored bare, because dump would put quotes around
    // them. Other values keep their JSON text, so 5 becomes "5" and true becomes "true".
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it->is_null())
            ds.RemoveField(it.key());
        else if (it->is_string())
            ds.SetDsetField(it.key(), it->get<std::string>());
        else
            ds.SetDsetField(it.key(), it->dump());
    }
}

int RecordingRESTModule::Count(const std::string& call) const
{
    return int(std::count_if(Calls.begin(), Calls.end(), [&](const auto& c) { return c.first == call; }));
}

// The host must know its event before the model can reach it. Resetting the hue counter keeps a
// test's results from depending on the tests that ran before it.
EventFixtureScope::EventFixtureScope()
{
    Host.Event = &Event;
    SetModelHost(&Host);
    SetRESTModule(&REST);
    ResetGroupHueCounter();
}

EventFixtureScope::~EventFixtureScope()
{
    // Guests and groups go while host and online module are still installed, since their
    // destruction may call on both. The members themselves are destroyed only after this body,
    // when the global pointers are already null.
    Event.Guests.clear();
    Event.Groups.clear();
    SetRESTModule(nullptr);
    SetModelHost(nullptr);
}

} // namespace qv::Testing
