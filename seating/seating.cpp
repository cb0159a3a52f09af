#include "seating/seating.h"

#include "core/logger.h"
#include "core/restmodule.h"
#include "event/eventdata.h"
#include "event/eventservices.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/seats.h"

namespace qv {

namespace {

TGUID SeatKey(const TQV_Seat* seat) { return seat ? seat->GetUniqueID() : TGUID{}; }
TGUID GuestKey(const TQV_Guest* guest) { return guest ? guest->GetGUID() : TGUID{}; }

} // namespace

// ---- TSeatGuestLink -------------------------------------------------------------------

void TSeatGuestLink::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    else
        dbdata->Clear();
    dbdata->SetFieldAsGuid("FK_event_ID", FOwner && FOwner->GetEvent() ? FOwner->GetEvent()->GetEGUID() : TGUID{});
    dbdata->SetFieldAsGuid("FK_seat_ID", SeatKey(FSeat));
    dbdata->SetFieldAsGuid("FK_person_ID", GuestKey(FGuest));
}

void TSeatGuestLink::SetDBDataJson(const nlohmann::ordered_json& json)
{
    FRESTURI = JSONFieldToText(json, "__resturi");
    const TGUID seatKey = JSONFieldToGUID(json, "FK_seat_ID");
    const TGUID guestKey = JSONFieldToGUID(json, "FK_person_ID");
    TQV_Seat* seat = FOwner ? FOwner->SeatByGuid(seatKey) : nullptr;
    IQVEvent* event = FOwner ? FOwner->GetEvent() : nullptr;
    TQV_Guest* guest = event && !guestKey.IsEmpty() ? event->GetGuest(guestKey) : nullptr;
    if (!seat)
        TQVLogger::Log("SEATING_SEAT_NOT_FOUND", {GUIDToRESTString(seatKey)});
    if (!guest && !guestKey.IsEmpty())
        TQVLogger::Log("SEATING_GUEST_NOT_FOUND", {GUIDToRESTString(guestKey), GUIDToRESTString(seatKey)});
    // A link the maps hold moves its entries with its keys; one being made is entered by its list.
    const bool entered = FOwner && FOwner->Holds(this);
    // Given meanwhile to a guest this program has cancelled: the seat shows free until the
    // cancellation frees it on the service too (a new link of hers is not made at all).
    if (entered && guest && guest->GetGuestState() == csCancelled)
        guest = nullptr;
    if (entered)
        FOwner->Leave(this);
    FSeatKey = seatKey;
    FHiddenGuestKey = guest ? TGUID{} : guestKey;
    FGuestKey = guest ? guestKey : TGUID{};
    FSeat = seat;
    FGuest = guest;
    if (entered)
        FOwner->Enter(this);
}

std::string TSeatGuestLink::GetRESTURI()
{
    if (!FRESTURI.empty())
        return FRESTURI;
    TGUID event = FOwner && FOwner->GetEvent() ? FOwner->GetEvent()->GetEGUID() : TGUID{};
    return "Seatings(FK_event_ID=" + GUIDToODataLiteral(event) + ",FK_seat_ID=" +
           GUIDToODataLiteral(FSeat ? SeatKey(FSeat) : FSeatKey) + ")";
}

// ---- TRoomSeating ---------------------------------------------------------------------

TRoomSeating::TRoomSeating(IQVEvent* event) : FEvent(event) {}

TRoomSeating::~TRoomSeating()
{
    // The event may be half gone already: it is told nothing.
    FSeatGuestMap.Clear();
    FGuestSeatMap.Clear();
    FSeatIndex.Clear();
    FHeldFor.clear();
    FLinks.clear();
}

void TRoomSeating::Clear()
{
    FSeatGuestMap.Clear();
    FGuestSeatMap.Clear();
    FSeatIndex.Clear();
    FHeldFor.clear();
    FLinks.clear();
    SeatsChanged();
}

void TRoomSeating::SeatsChanged()
{
    // The guest list caches its seated count.
    if (auto* event = dynamic_cast<TQV_Event*>(FEvent))
        event->SeatingChanged();
}

bool TRoomSeating::Frozen(const TQV_Guest* guest) { return guest && !guest->CheckTicket(); }

TSeatGuestLink* TRoomSeating::LinkOfGuest(const TQV_Guest* guest) const
{
    return guest ? FGuestSeatMap.Get(GuestKey(guest), nullptr) : nullptr;
}

TSeatGuestLink* TRoomSeating::Adopt(std::unique_ptr<TSeatGuestLink> link)
{
    TSeatGuestLink* l = link.get();
    l->FSeq = FNextSeq++;
    FLinks.emplace(l->FSeq, std::move(link));
    return l;
}

void TRoomSeating::Enter(TSeatGuestLink* link)
{
    FSeatGuestMap.Put(link->FSeatKey, link, nullptr);
    if (!link->FGuestKey.IsEmpty())
        FGuestSeatMap.Put(link->FGuestKey, link, nullptr);
    if (!link->FHiddenGuestKey.IsEmpty())
        FHeldFor[link->FHiddenGuestKey][link->FSeq] = link;
    SeatsChanged();
}

void TRoomSeating::Leave(TSeatGuestLink* link)
{
    if (FSeatGuestMap.Get(link->FSeatKey, nullptr) == link)
        FSeatGuestMap.Remove(link->FSeatKey, nullptr);
    if (!link->FGuestKey.IsEmpty() && FGuestSeatMap.Get(link->FGuestKey, nullptr) == link)
        FGuestSeatMap.Remove(link->FGuestKey, nullptr);
    if (auto held = FHeldFor.find(link->FHiddenGuestKey); held != FHeldFor.end()) {
        held->second.erase(link->FSeq);
        if (held->second.empty())
            FHeldFor.erase(held);
    }
    SeatsChanged();
}

void TRoomSeating::Drop(TSeatGuestLink* link)
{
    Leave(link);
    FLinks.erase(link->FSeq);
}

void TRoomSeating::OnlineCreate(TSeatGuestLink* link)
{
    if (IQVRESTModule* m = GetRESTModule())
        m->CreateRESTObject(link, false);
}

void TRoomSeating::OnlineDelete(TSeatGuestLink* link, bool force)
{
    if (IQVRESTModule* m = GetRESTModule()) {
        if (force)
            m->DeleteRESTObjectForce(link);
        else
            m->DeleteRESTObject(link);
    }
}

void TRoomSeating::OnlineUnseat(TSeatGuestLink* link)
{
    IQVRESTModule* m = GetRESTModule();
    if (!m)
        return;
    // The removal names the row's version: a seat another run gave away since stays
    // its. A guest taken off a seat by what the poll brought (cancelled elsewhere)
    // leaves the service's seat too.
    if (HostSyncing())
        m->DeleteRESTObjectForce(link);
    else
        m->DeleteRESTObject(link);
}

bool TRoomSeating::AssignSeat(TQV_Seat* seat, TQV_Guest* guest)
{
    const TGUID seatKey = SeatKey(seat);
    TSeatGuestLink* L = LinkOfSeat(seatKey);
    if (L) {
        if (Frozen(L->FGuest) || Frozen(guest))
            return false;
        if (!guest) {
            OnlineUnseat(L);
            Drop(L);
            HostSetEModified(true);
            return true;
        }
        // The link is taken out and entered again under its new guest.
        Leave(L);
        OnlineDelete(L);
    } else {
        if (Frozen(guest))
            return false;
        if (!guest) {
            HostSetEModified(true);
            return true;
        }
        auto link = std::make_unique<TSeatGuestLink>(this);
        link->FSeat = seat;
        link->FSeatKey = seatKey;
        L = Adopt(std::move(link));
    }
    // The guest sat elsewhere: that link leaves both maps and goes.
    if (TSeatGuestLink* P = LinkOfGuest(guest); P && P != L) {
        OnlineUnseat(P);
        Drop(P);
    }
    L->FSeat = seat;
    L->FGuest = guest;
    L->FGuestKey = GuestKey(guest);
    Enter(L);
    // A seat that takes a guest is a seat of the event, listed or not.
    if (!FSeatIndex.ContainsKey(seatKey))
        FSeatIndex.Put(seatKey, seat, nullptr);
    OnlineCreate(L);
    HostSetEModified(true);
    return true;
}

TQV_Guest* TRoomSeating::SeatGuest(TQV_Seat* seat, TQV_Guest* guest)
{
    if (!seat)
        return nullptr;
    TSeatGuestLink* seatLink = LinkOfSeat(SeatKey(seat));
    TQV_Guest* G2 = seatLink ? seatLink->FGuest : nullptr;
    TSeatGuestLink* guestLink = LinkOfGuest(guest);
    TQV_Seat* S2 = guestLink ? guestLink->FSeat : nullptr;
    // Every link the move touches is checked before anything changes, so a refused
    // move displaces nobody.
    if (Frozen(G2) || Frozen(guest))
        return nullptr;
    if (guestLink && guestLink == seatLink) {
        // Seated again on its own seat: the link is written again once.
        AssignSeat(seat, guest);
        return G2;
    }
    if (guestLink && !S2) {
        // A link whose seat is gone: it cannot take the previous occupant.
        OnlineDelete(guestLink);
        Drop(guestLink);
        guestLink = nullptr;
    }
    if (!guestLink)
        AssignSeat(seat, nullptr);
    else if (G2)
        AssignSeat(S2, G2);
    else
        AssignSeat(S2, nullptr);
    AssignSeat(seat, guest);
    return G2;
}

TQV_Guest* TRoomSeating::GetGuest(const TQV_Seat* seat)
{
    TSeatGuestLink* l = seat ? LinkOfSeat(SeatKey(seat)) : nullptr;
    return l ? l->FGuest : nullptr;
}

TQV_Seat* TRoomSeating::GetSeat(const TQV_Guest* guest)
{
    TSeatGuestLink* l = LinkOfGuest(guest);
    return l ? l->FSeat : nullptr;
}

void TRoomSeating::RemoveSeat(TQV_Seat* seat)
{
    if (!seat)
        return;
    const TGUID key = SeatKey(seat);
    if (TSeatGuestLink* l = LinkOfSeat(key); l && l->FSeat == seat) {
        OnlineDelete(l);
        Drop(l);
    }
    if (FSeatIndex.Get(key, nullptr) == seat)
        FSeatIndex.Remove(key, nullptr);
}

void TRoomSeating::RemoveGuest(TQV_Guest* guest)
{
    if (TSeatGuestLink* l = LinkOfGuest(guest)) {
        OnlineUnseat(l);
        Drop(l);
        HostSetEModified(true);
    }
}

void TRoomSeating::GuestBack(TQV_Guest* guest)
{
    if (!guest || LinkOfGuest(guest))
        return;
    const TGUID key = GuestKey(guest);
    auto held = FHeldFor.find(key);
    if (held == FHeldFor.end())
        return;
    TSeatGuestLink* found = nullptr;
    for (const auto& [seq, link] : held->second)
        if (++FGuestBackVisits; !link->FGuest && link->FSeat && link->FHiddenGuestKey == key) {
            found = link;
            break;
        }
    if (!found)
        return;
    Leave(found);
    found->FGuest = guest;
    found->FGuestKey = key;
    found->FHiddenGuestKey = TGUID{};
    Enter(found);
}

int64_t TRoomSeating::GuestSeatModified(const TQV_Guest* guest)
{
    TSeatGuestLink* l = LinkOfGuest(guest);
    return l ? l->FAuditData.TsModif : 0;
}

TDateTime TRoomSeating::GuestSeatTimestamp(const TQV_Guest* guest) { return UnixMSToDateTime(GuestSeatModified(guest)); }

void TRoomSeating::AddSeatList(const std::vector<TQV_Seat*>& seats)
{
    for (TQV_Seat* s : seats)
        if (s)
            FSeatIndex.Put(SeatKey(s), s, nullptr);
}

void TRoomSeating::UpdateSeats(const std::vector<TGUID>& oldSeats, const std::vector<TQV_Seat*>& newSeats)
{
    for (const TGUID& g : oldSeats)
        FSeatIndex.Remove(g, nullptr);
    AddSeatList(newSeats);
    std::vector<TSeatGuestLink*> gone;
    for (const auto& [seq, link] : FLinks) {
        if (FSeatGuestMap.Get(link->FSeatKey, nullptr) != link.get())
            continue;
        if (TQV_Seat* s = FSeatIndex.Get(link->FSeatKey, nullptr))
            link->FSeat = s;
        else
            gone.push_back(link.get());
    }
    // Removed after the walk, so that the walk sees every link once.
    for (TSeatGuestLink* l : gone) {
        OnlineDelete(l);
        Drop(l);
    }
    // A link's seat may have come back.
    SeatsChanged();
}

void TRoomSeating::AddLink(const TGUID& seatGuid, const TGUID& guestGuid)
{
    if (FSeatGuestMap.ContainsKey(seatGuid) || (!guestGuid.IsEmpty() && FGuestSeatMap.ContainsKey(guestGuid))) {
        TQVLogger::Log("SEATING_DUPLICATE_LINK", {GUIDToRESTString(seatGuid), GUIDToRESTString(guestGuid)});
        return;
    }
    auto link = std::make_unique<TSeatGuestLink>(this);
    link->FSeatKey = seatGuid;
    link->FGuestKey = guestGuid;
    link->FSeat = FSeatIndex.Get(seatGuid, nullptr);
    link->FGuest = FEvent && !guestGuid.IsEmpty() ? FEvent->GetGuest(guestGuid) : nullptr;
    Enter(Adopt(std::move(link)));
}

void TRoomSeating::Validate()
{
    std::vector<TSeatGuestLink*> empty;
    for (const auto& [seq, link] : FLinks)
        if (!link->FGuest)
            empty.push_back(link.get());
    if (empty.empty())
        return;
    IQVEventMainForm* mf = GetEventMainForm();
    if (mf && !mf->PromptOkCancel("DATAERROR_EMPTY_SEAT", {int64_t(empty.size())}))
        return;
    for (TSeatGuestLink* l : empty) {
        OnlineDelete(l, true);
        Drop(l);
    }
}

void TRoomSeating::WriteXML(std::ostream& file)
{
    file << "<seatings>\n";
    for (const auto& [seq, link] : FLinks) {
        TGUID seat = link->FSeat ? SeatKey(link->FSeat) : TGUID{};
        TGUID guest = link->FGuest ? GuestKey(link->FGuest) : TGUID{};
        file << "  <seat-link seat-id=\"" << GUIDToRESTString(seat) << "\" guest-id=\"" << GUIDToRESTString(guest)
             << "\"/>\n";
    }
    file << "</seatings>\n";
}

std::vector<TSeatGuestLink*> TRoomSeating::GetLinks() const
{
    std::vector<TSeatGuestLink*> list;
    list.reserve(FLinks.size());
    for (const auto& [seq, link] : FLinks)
        list.push_back(link.get());
    return list;
}

std::vector<IQV_RESTObject*> TRoomSeating::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    list.reserve(FLinks.size());
    for (const auto& [seq, link] : FLinks)
        list.push_back(link.get());
    return list;
}

IQV_RESTObject* TRoomSeating::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    auto owned = std::make_unique<TSeatGuestLink>(this);
    owned->SetDBDataJson(json);
    owned->SetAuditDataJson(json);
    // A taken seat keeps its link; the new one enters no map and goes.
    if (FSeatGuestMap.ContainsKey(owned->FSeatKey))
        return nullptr;
    // A seating another planner made of a guest this program has cancelled meanwhile is
    // not shown: the cancellation, once there, frees the seat on the service too.
    if (const TQV_Guest* g = FEvent && !owned->FGuestKey.IsEmpty() ? FEvent->GetGuest(owned->FGuestKey) : nullptr;
        g && g->GetGuestState() == csCancelled)
        return nullptr;
    // A guest on two seats is settled once the whole list is read (NotifyUpdate): the
    // list may still re-point the other link, and the caller may still hold it.
    TSeatGuestLink* link = Adopt(std::move(owned));
    Enter(link);
    return link;
}

namespace {
// The later write of two links: one not stored yet is written after every stored one.
bool WrittenLater(const TSeatGuestLink* a, uint64_t seqA, const TSeatGuestLink* b, uint64_t seqB)
{
    auto stamp = [](const TSeatGuestLink* l) {
        return l->FAuditData.TsCreate == 0 ? INT64_MAX : l->FAuditData.TsModif;
    };
    return stamp(a) != stamp(b) ? stamp(a) > stamp(b) : seqA > seqB;
}
} // namespace

void TRoomSeating::Settle()
{
    THashTable<TGUID, TSeatGuestLink*> bySeat{500, 75}, byGuest{500, 75};
    std::vector<TSeatGuestLink*> seatLosers, guestLosers;
    auto pick = [&](THashTable<TGUID, TSeatGuestLink*>& by, const TGUID& key, TSeatGuestLink* l,
                    std::vector<TSeatGuestLink*>& losers) {
        TSeatGuestLink* other = by.Get(key, nullptr);
        if (!other) {
            by.Put(key, l, nullptr);
            return true;
        }
        const bool later = WrittenLater(l, l->FSeq, other, other->FSeq);
        losers.push_back(later ? other : l);
        if (later)
            by.Put(key, l, nullptr);
        return later;
    };
    for (const auto& [seq, link] : FLinks)
        pick(bySeat, link->FSeatKey, link.get(), seatLosers);
    // One row per seat on the service: a seat's second link is this run's stale copy.
    for (TSeatGuestLink* l : seatLosers)
        Drop(l);
    for (const auto& [seq, link] : FLinks)
        if (!link->FGuestKey.IsEmpty())
            pick(byGuest, link->FGuestKey, link.get(), guestLosers);
    for (TSeatGuestLink* l : guestLosers) {
        // One guest on two seats: the later write stays, the other row goes everywhere.
        // A seat given here and not stored yet is no write until its create is stored
        // (another planner may have taken the seat meanwhile): the stored row is only
        // kept off the screen, and settled by the poll after that create's answer.
        const TSeatGuestLink* kept = byGuest.Get(l->FGuestKey, nullptr);
        if (kept && kept->FAuditData.TsCreate == 0 && l->FAuditData.TsCreate != 0) {
            Drop(l);
            continue;
        }
        bool remove = true;
        if (!HostSyncing()) {
            IQVEventMainForm* mf = GetEventMainForm();
            const std::string name = l->FGuest ? l->FGuest->GetGuestName() : std::string();
            remove = !mf || mf->PromptOkCancel("DATAERROR_DUPLICATE_SEAT", {name});
        }
        if (remove)
            OnlineDelete(l, true);
        Drop(l);
    }
    FSeatGuestMap.Clear();
    FGuestSeatMap.Clear();
    FHeldFor.clear();
    for (const auto& [seq, link] : FLinks)
        Enter(link.get());
    if (FLinks.empty())
        SeatsChanged();
}

std::string TRoomSeating::GetRESTURI()
{
    return "Seatings?$filter=FK_event_ID eq " + GUIDToODataLiteral(FEvent ? FEvent->GetEGUID() : TGUID{});
}

void TRoomSeating::Delete(IQV_RESTObject* obj)
{
    auto* link = dynamic_cast<TSeatGuestLink*>(obj);
    if (!link || link->FOwner != this || !FLinks.contains(link->FSeq))
        return;
    Drop(link);
}

void TRoomSeating::NotifyUpdate()
{
    Settle();
    IQVEventHost* host = GetEventHost();
    if (host)
        host->NotifySeatListChange(true);
    if (FOnRoomListNotify)
        FOnRoomListNotify();
    if (host)
        host->NotifyGuestListChange(false);
}

void RegisterRoomSeating()
{
    SetSeatingFactory([](IQVEvent* event) -> std::unique_ptr<IQVEventSeating> {
        return std::make_unique<TRoomSeating>(event);
    });
}

} // namespace qv
