/*
 * Owns an event's guests and guest groups, finds them by position, GUID or group id, and passes
 * changes on to the REST module, the host and the listeners. A guest enters through Append, which
 * also files it in TGuestIndex; its change callback then leads back to GuestDataChanged, which
 * marks the counts stale and may run the room filter again. Taking a guest out leaves an empty
 * slot, so code that walks the guests must go through Guests(), which closes the gaps and
 * renumbers. The group list closes up at once and keeps two indexes, by GUID and by group id, in
 * step with each group's record. Both lists are emptied before their objects are destroyed, so
 * code run by a destructor finds no half-dead entries.
 */
#include "event/guestdata.h"

#include "core/format.h"
#include "core/logger.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/eventservices.h"
#include "event/importrows.h"
#include "model/roomgroup.h"
#include "model/seats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace qv {

namespace {

// Returns a copy because callers pass temporaries, such as a name just returned by a getter; a
// view into one would dangle once the statement ends.
std::string Trimmed(std::string_view s) { return std::string(TrimView(s)); }


// Whether prefix is a prefix of text, ignoring case (ASCII letters).
bool PrefixNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

// Without a main form there is no one to tell and the notice is dropped, not queued.
void TellListeners(TListenerKind kind, TListNotice notice)
{
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Send(kind, notice);
}

} // namespace

// ---- TGuestIndex ----------------------------------------------------------------------

void TGuestIndex::AddGuest(TQV_Guest* guest)
{
    // The map does not own the guest; TGuestList does. The GUID must be free by now, which Append
    // sees to before it calls here.
    Fguestmap.Put(guest->GetGUID(), guest, nullptr);
    ++FNextIndex;
    // During a load or a sync the guest is only indexed: no REST object is created for it and the
    // event is not marked as modified.
    if (HostLoading() || HostSyncing())
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->CreateRESTObject(guest, true);
    HostSetEModified(true);
}

TQV_Guest* TGuestIndex::RemoveGuest(const TGUID& guid)
{
    bool found = false;
    TQV_Guest* guest = Fguestmap.Remove(guid, nullptr, found);
    // A GUID that is not in the map asks for no REST deletion, though the event is still marked as
    // modified.
    if (found && guest)
        if (IQVRESTModule* m = GetRESTModule())
            m->DeleteRESTObject(guest);
    HostSetEModified(true);
    return guest;
}

// Only forgets the entries. Unlike RemoveGuest it asks for no REST deletion and does not mark the
// event as modified.
void TGuestIndex::Clear()
{
    Fguestmap.Clear();
    FNextIndex = 1;
}

// ---- TGuestList -----------------------------------------------------------------------

TGuestList::TGuestList(TQV_Event* event) : GuestIndex(event), FEvent(event) {}

TGuestList::~TGuestList()
{
    GuestIndex.Clear();
    // Guests register themselves as freed while they go: the list is emptied first.
    auto guests = std::move(Guestlist);
    Guestlist.clear();
    FGaps = 0;
    guests.clear();
}

// The way to read the list: it returns the vector with no empty slots and with positions that
// match FIndex. It works from const methods too, so even a read may move entries and make earlier
// iterators invalid.
std::vector<std::unique_ptr<TQV_Guest>>& TGuestList::Guests() const
{
    if (FGaps == 0)
        return Guestlist;
    // Deleting many guests takes each out of its slot; the rest close up here at once
    // instead of shifting once per guest. The slots before the first gap stay as they
    // are: guests taken off the end one by one, read between, cost a slot each.
    const auto first = Guestlist.begin() + std::ptrdiff_t(FFirstGap);
    FRemovalVisits += Guestlist.size() - FFirstGap;
    // With slots [a, -, c, -, e] the first gap is 1: c and e move down, the list becomes [a, c,
    // e], and the loop below gives c the index 1 and e the index 2, while a is not touched.
    Guestlist.erase(std::remove_if(first, Guestlist.end(), [](const auto& p) { return !p; }), Guestlist.end());
    FGaps = 0;
    for (size_t i = FFirstGap; i < Guestlist.size(); ++i)
        Guestlist[i]->FIndex = int32_t(i);
    FRenumbered += Guestlist.size();
    return Guestlist;
}

// Common step of the adding methods: settles the GUID, stores the guest, then indexes it. It sets
// no change callback and sends no list notice; those are left to the caller.
TQV_Guest* TGuestList::Append(std::unique_ptr<TQV_Guest> guest)
{
    TQV_Guest* g = guest.get();
    // A damaged file may list two guests under one GUID: the second takes a new one, so
    // removing either leaves the other found. References by that GUID keep the first.
    if (TQV_Guest* twin = GuestIndex.GetGuest(g->GetGUID()); twin && twin != g) {
        const std::string taken = GUIDToString(g->GetGUID());
        g->SetGUID(TGUID::NewGUID());
        TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "GUEST_GUID_TAKEN",
                                         "A second guest under the GUID %s of guest \"%s\" was given the new GUID %s"),
                              taken, twin->GetGuestName(), GUIDToString(g->GetGUID())));
    }
    // Gaps must be closed before the size is taken, or the new guest's index would count empty
    // slots and be wrong after the next read.
    std::vector<std::unique_ptr<TQV_Guest>>& list = Guests();
    g->FIndex = int32_t(list.size());
    list.push_back(std::move(guest));
    // An address freed earlier may come back for this guest.
    FreedObjects.Remove(g, 0);
    GuestIndex.AddGuest(g);
    FDataChanged = true;
    return g;
}

TQV_Guest* TGuestList::AddGuest(std::unique_ptr<TQV_Guest> guest) { return AddGuestInGroup(std::move(guest), nullptr); }

// Takes ownership and returns the stored guest, or null when given null. The guest's GUID may
// differ afterwards if it was already taken.
TQV_Guest* TGuestList::AddGuestInGroup(std::unique_ptr<TQV_Guest> guest, TQV_GuestGroup* group)
{
    if (!guest)
        return nullptr;
    TQV_Guest* g = Append(std::move(guest));
    if (group)
        g->SetGroupByGUID(group->GetGUID());
    // Set after the group, so joining it does not come back through this callback. The REST object
    // created in Append did not know the group yet, which is why it is updated below.
    g->SetOnGuestChange([this](TQV_Guest* changed) { GuestDataChanged(changed); });
    NotifyChange();
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateRESTObject(g);
    FDataChanged = true;
    HostSetEModified(true);
    return g;
}

// Leaves out what AddGuestInGroup does after storing: no group is set, no list notice is sent and
// the REST object is not updated a second time.
TQV_Guest* TGuestList::AddGuestFromImport(std::unique_ptr<TQV_Guest> guest)
{
    if (!guest)
        return nullptr;
    TQV_Guest* g = Append(std::move(guest));
    // Later edits of an imported guest must reach the counts and the room filter too.
    g->SetOnGuestChange([this](TQV_Guest* changed) { GuestDataChanged(changed); });
    return g;
}

// Hands the guest back to the caller, who decides when it is destroyed. Returns null, with nothing
// changed, for null or for a guest that is not in this list.
std::unique_ptr<TQV_Guest> TGuestList::RemoveGuest(TQV_Guest* guest)
{
    if (!guest)
        return nullptr;
    // The slot numbered last, when it still holds the guest, spares the search; the
    // slot is left empty until the list is next read.
    auto it = Guestlist.end();
    // A negative FIndex becomes a huge size_t and fails the range test, and an outdated one fails
    // the pointer test; both fall back to the search. Gaps do not upset this, as the other guests
    // stay in their slots until Guests() runs.
    if (size_t(guest->FIndex) < Guestlist.size() && Guestlist[size_t(guest->FIndex)].get() == guest) {
        it = Guestlist.begin() + guest->FIndex;
        ++FRemovalVisits;
    } else {
        FRemovalVisits += Guestlist.size();
        it = std::find_if(Guestlist.begin(), Guestlist.end(), [&](const auto& p) { return p.get() == guest; });
    }
    if (it == Guestlist.end())
        return nullptr;
    std::unique_ptr<TQV_Guest> owned = std::move(*it);
    const size_t slot = size_t(it - Guestlist.begin());
    // With no gaps open the old FFirstGap is a leftover and must not be compared. Removing slot 5
    // and then slot 2 gives 5 and then 2, so closing up starts at 2.
    FFirstGap = FGaps == 0 ? slot : std::min(FFirstGap, slot);
    ++FGaps;
    GuestIndex.RemoveGuest(guest->GetGUID());
    // The callback captures this list, so it must not stay on a guest that may outlive it.
    owned->SetOnGuestChange(nullptr);
    FDataChanged = true;
    // The guest is still alive here, held by owned, while the listeners drop what they show of it.
    TellListeners(TListenerKind::GuestList, TListNotice::GuestListChange);
    ClearFreed();
    HostSetEModified(true);
    return owned;
}

// Listeners hear of the clearing while the guests still exist, and of the change once they are
// gone. The vector is moved out first so that the list is already empty while the guests are
// destroyed.
void TGuestList::Clear()
{
    NotifyClearing();
    GuestIndex.Clear();
    auto guests = std::move(Guestlist);
    Guestlist.clear();
    FGaps = 0;
    guests.clear();
    FDataChanged = true;
    NotifyChange();
}

// Raises instead of returning null: index 3 in a list of three gives "guest list index 3 outside
// 0..2".
TQV_Guest* TGuestList::GetGuest(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("guest list index " + std::to_string(index) + " outside 0.." +
                                std::to_string(GetCount() - 1));
    return Guests()[size_t(index)].get();
}

int32_t TGuestList::GetGuests(std::vector<TQV_Guest*>& list) const
{
    list.clear();
    for (const auto& g : Guests())
        list.push_back(g.get());
    return int32_t(list.size());
}

// Holds back both list notices and filter runs for as long as it lives, so that many edits cost
// one refresh.
TGuestListBatch::TGuestListBatch(TGuestList& list) : FList(list)
{
    if (IQVEventMainForm* mf = GetEventMainForm()) {
        mf->Listeners().BeginListUpdate();
        // Remembers that the hold was really taken, so the destructor does not release one that
        // was never begun, should a main form turn up in between.
        FHeld = true;
    }
    FList.BeginBatchUpdate();
}

// Undone in reverse order: the filter run in EndBatchUpdate takes place while the list notices are
// still held.
TGuestListBatch::~TGuestListBatch()
{
    FList.EndBatchUpdate();
    if (FHeld)
        if (IQVEventMainForm* mf = GetEventMainForm())
            mf->Listeners().EndListUpdate();
}

// Batches may nest: with two open, the first end brings the count from 2 to 1 and does nothing
// more, and the second brings it to 0 and applies the room filter once.
void TGuestList::EndBatchUpdate()
{
    if (FBatchUpdateCount > 0)
        --FBatchUpdateCount;
    if (FBatchUpdateCount == 0)
        if (IQVEventMainForm* mf = GetEventMainForm())
            if (IQVFilter* f = mf->RoomFilter())
                ApplyFilter(f);
}

void TGuestList::GuestDataChanged(TQV_Guest*)
{
    FDataChanged = true;
    HostSetEModified(true);
    // The counts follow every state, invitation and seat change; a load tells of the
    // whole list once it is done.
    if (!HostLoading())
        TellListeners(TListenerKind::GuestData, TListNotice::GuestDataChange);
    // Inside a batch the filter waits for EndBatchUpdate. One run goes over the whole list, so
    // fifty edits would otherwise mean fifty passes.
    if (FBatchUpdateCount == 0)
        if (IQVEventMainForm* mf = GetEventMainForm())
            if (IQVFilter* f = mf->RoomFilter())
                ApplyFilter(f);
}

// A null filter selects every guest. Nothing is done during a load.
void TGuestList::ApplyFilter(IQVFilter* filter)
{
    if (HostLoading())
        return;
    for (const auto& g : Guests()) {
        if (filter)
            g->ApplyFilter(filter);
        else
            g->FFilterState = TFilterState::fsSelected;
    }
}

void TGuestList::ReIndex()
{
    std::vector<std::unique_ptr<TQV_Guest>>& list = Guests();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->FIndex = int32_t(i);
    FRenumbered += list.size();
}

void TGuestList::UpdateGuestNames()
{
    for (const auto& g : Guests())
        g->UpdateGuestName();
    if (IQVEventHost* h = GetEventHost())
        h->UpdateGuestTrees();
}

// Works in two passes: the first looks up the image index of each guest's IMAGE field, the second
// gives guests left at -1 a default image record.
void TGuestList::UpdateGuestImages()
{
    IQVEventHost* h = GetEventHost();
    for (const auto& g : Guests())
        g->SetImageIndex(h ? h->RoleImageIndexFromGUIDString(g->GetDataset()->GetField("IMAGE")) : -1);
    IQVDefaulter* defaulter = h ? h->GetDefaulter() : nullptr;
    for (const auto& g : Guests()) {
        if (g->GetImageIndex() != -1)
            continue;
        TGenericDataSet* ds = g->GetDataset();
        // Both fields are emptied before the defaulter is called, so it does not see the image
        // reference that was not found.
        ds->SetField("OWN_IMAGE", "");
        ds->SetField("IMAGE", "");
        if (defaulter)
            defaulter->DefaultGuestData(*ds, "IMAGES_CHANGE");
    }
    if (h)
        h->UpdateGuestTrees();
}

// Visits only the guests noted since the last reset instead of the whole list. Code that sets
// object states must therefore note the guest, or its states stay set.
void TGuestList::ResetGuestObjectStates()
{
    std::vector<TGUID> noted;
    // Swapped out first, so that a guest noted while this loop runs is kept for the next reset and
    // does not change the vector being walked.
    noted.swap(FStatesNoted);
    for (const TGUID& id : noted) {
        ++FStateResetVisits;
        TQV_Guest* g = GuestFromGUID(id);
        if (!g)
            continue;
        // Must come before the states are cleared, as it asks whether the guest was selected; only
        // then is the view of its seat's group drawn anew.
        if (g->FObjStates.Contains(osSelected))
            if (TQV_Seat* seat = g->GetSeat())
                if (auto* root = dynamic_cast<TQV_Group*>(seat->GetParentGroup()))
                    root->InvalidateViews();
        g->FObjStates = {};
    }
}

// Keeps the GUID and not the pointer, so a guest removed before the reset is simply not found.
// Noting one twice costs a second visit and nothing else.
void TGuestList::NoteObjectStates(const TQV_Guest* guest)
{
    if (guest)
        FStatesNoted.push_back(guest->GetGUID());
}

// The guests at the other end of each relation are noted before they are marked. For a relation
// between A and B, calling this for B notes A.
bool TGuestList::MarkLinkedGuestsOf(TQV_Guest* guest)
{
    if (!guest)
        return false;
    // Every guest it may mark, both ways: marking one more than it does costs a look.
    if (FEvent && guest->GetSeat())
        for (const TGuestRelation* r : FEvent->GetGuestRelationList().GetRelationsTouching(guest->GetGUID()))
            FStatesNoted.push_back(r->guestID1() == guest->GetGUID() ? r->guestID2() : r->guestID1());
    return guest->MarkLinkedGuests();
}

// Adds the guests that pass both the group and the name test to the vector, in list order. The
// name is matched in one of three ways: by wildcard, exactly, or by prefix and part.
int32_t TGuestList::SelectGuestsByName(const std::string& matchgrp, const std::string& match,
                                       std::vector<TQV_Guest*>& guests) const
{
    // A trailing space asks for an exact match: "Anna " finds Anna but not Annabel. It has to be
    // read from the raw text, as the trimming below removes it.
    const bool exact = !match.empty() && match.back() == ' ';
    const std::string search = TransliterateToASCII(Trimmed(match));
    const bool wildcard = match.find_first_of("*?") != std::string::npos;
    TRegexHandle re = wildcard ? CreateRegex(WildcardToRegex(search), 0) : nullptr;
    const std::string grp = Trimmed(matchgrp);
    TRegexHandle regrp = nullptr;
    std::string grpascii;
    if (!grp.empty()) {
        grpascii = TransliterateToASCII(grp);
        if (matchgrp.find_first_of("*?") != std::string::npos)
            regrp = CreateRegex(WildcardToRegex(grpascii), 0);
    }

    auto groupMatches = [&](const TQV_Guest* g) {
        // An empty group text lets everyone through, also guests without a group; any other text
        // leaves those out.
        if (grp.empty())
            return true;
        const TQV_GuestGroup* group = g->GetGroup();
        if (!group)
            return false;
        const std::string name = group->GetGuestName();
        if (PrefixNoCase(name, matchgrp))
            return true;
        const std::string ascii = TransliterateToASCII(name);
        if (regrp && MatchRegex(regrp, ascii))
            return true;
        return ascii.find(grp) != std::string::npos;
    };

    auto nameMatches = [&](TQV_Guest* g) {
        const std::string display = Trimmed(g->GetGuestName());
        const std::string ascii = g->GetGuestASCIIName();
        // Tested before the exact case, so a pattern with a trailing space is still treated as a
        // pattern.
        if (wildcard) {
            // A pattern that gave no regex matches no one; it does not fall back to the plain
            // comparison.
            if (!re)
                return false;
            for (const std::string& form : {display, ascii, TransliterateToASCII(Trimmed(g->GetGuestNameLast())),
                                            TransliterateToASCII(g->GetGuestName2()),
                                            TransliterateToASCII(Trimmed(g->GetGuestNameFirst()))})
                if (MatchRegex(re, form))
                    return true;
            return false;
        }
        if (exact) {
            for (const std::string& form : {display, ascii, Trimmed(g->GetGuestNameLast()), g->GetGuestName2(),
                                            Trimmed(g->GetGuestNameFirst())})
                if (SameAsciiNoCase(search, form))
                    return true;
            return false;
        }
        // The prefix tests ignore case, the search inside the name does not: "ann" is found within
        // "Johann", while "ANN" is not. An empty search text is found in any name, so it selects
        // everyone the group test lets through.
        if (PrefixNoCase(Trimmed(ascii), search) || ascii.find(search) != std::string::npos)
            return true;
        return PrefixNoCase(Trimmed(TransliterateToASCII(g->GetGuestNameLast())), search) ||
               PrefixNoCase(Trimmed(TransliterateToASCII(g->GetGuestName2())), search);
    };

    for (const auto& g : Guests())
        if (groupMatches(g.get()) && nameMatches(g.get()))
            guests.push_back(g.get());
    FreeRegex(re);
    FreeRegex(regrp);
    // The vector is not cleared at the start, so this counts guests the caller had already put in
    // as well.
    return int32_t(guests.size());
}

// Reads one guest per line. The whole file is read, decoded and turned into guests before the list
// is touched, so a failure up to that point raises and leaves the present guests alone.
void TGuestList::LoadData(const std::string& filename, bool replace)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filename, ec))
        throw std::runtime_error(filename + ": " + (ec ? ec.message() : std::string("not a readable file")));
    std::ifstream in(filename, std::ios::binary);
    std::ostringstream bytes;
    // For an empty file this sets the fail bit on bytes, not on in, so such a file passes the
    // check below.
    if (in)
        bytes << in.rdbuf();
    if (!in || in.bad())
        throw std::runtime_error(filename + ": " + std::strerror(errno));
    std::string text;
    TImportEncoding encoding = TImportEncoding::UTF8;
    TImportRowsError error;
    error.File = filename;
    if (!DecodeImportText(bytes.str(), text, encoding, error))
        throw std::runtime_error(error.Message());
    std::vector<std::unique_ptr<TQV_Guest>> read;
    // With "Ann\r\nBob\n" the first newline is at 4, giving "Ann" without its carriage return; the
    // next is at 8, giving "Bob"; pos is then 9, the text size, so the final newline adds no empty
    // guest. An empty line in the middle does become a record.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        read.push_back(std::make_unique<TQV_Guest>(FEvent, FEvent->NewGuestRecord(line)));
        read.back()->UpdateGuestName();
    }
    if (replace) {
        // The guests that go take their relations and tickets along, as an import that
        // replaces guests does; kept, they would point at no one.
        for (const auto& g : Guests()) {
            // Has to happen before Clear, while the guest objects these calls need still exist.
            FEvent->RemoveGuestRelations(g.get());
            if (IQVTicketing* t = FEvent->GetTicketing())
                t->RemoveGuest(g.get());
        }
        Clear();
    }
    // The listeners hear of the lines read once, not once per guest.
    IQVEventMainForm* mf = GetEventMainForm();
    THeldListNotices held(mf ? &mf->Listeners() : nullptr);
    // AddGuest returns null only for a null guest, and the vector holds none, so the result can be
    // used directly.
    for (auto& guest : read)
        AddGuest(std::move(guest))->SetImageIndex(0);
    NotifyChange();
}

void TGuestList::writexml(std::ostream& file) const
{
    file << "<guests>\n";
    for (const auto& g : Guests())
        g->WriteXML(file);
    file << "</guests>\n";
}

// Confirmed and cancelled exclude each other, while seated and invited are counted on their own: a
// confirmed, invited guest with a seat adds to three of the counts.
void TGuestList::RecountStates()
{
    fConfirmedCount = fCancelledCount = fSeatedCount = fInvitedCount = 0;
    for (const auto& g : Guests()) {
        if (g->GetGuestState() == csConfirmed)
            ++fConfirmedCount;
        else if (g->GetGuestState() == csCancelled)
            ++fCancelledCount;
        if (g->GetSeat())
            ++fSeatedCount;
        if (g->GetInvited())
            ++fInvitedCount;
    }
    // Cleared last, so the getters below answer from the stored counts until an add, a removal or
    // a guest's change callback sets the flag again.
    FDataChanged = false;
}

int32_t TGuestList::GetConfirmedCount()
{
    if (FDataChanged)
        RecountStates();
    return fConfirmedCount;
}

int32_t TGuestList::GetCancelledCount()
{
    if (FDataChanged)
        RecountStates();
    return fCancelledCount;
}

int32_t TGuestList::GetSeatedCount()
{
    if (FDataChanged)
        RecountStates();
    return fSeatedCount;
}

int32_t TGuestList::GetInvitedCount()
{
    if (FDataChanged)
        RecountStates();
    return fInvitedCount;
}

// Silent during a load, a sync or an import, so the code running those must see to a notice of its
// own at the end.
void TGuestList::NotifyChange()
{
    if (HostLoading() || HostSyncing() || HostInImport())
        return;
    // Appending numbers the new guest and closing the gaps numbers the rest: the list
    // is not numbered afresh for each guest added one at a time.
    Guests();
    TellListeners(TListenerKind::GuestList, TListNotice::GuestListChange);
    ClearFreed();
}

// Only a load silences this one; during a sync or an import the listeners still hear that the
// guests are going.
void TGuestList::NotifyClearing()
{
    if (HostLoading())
        return;
    TellListeners(TListenerKind::GuestList, TListNotice::GuestListClear);
}

std::vector<IQV_RESTObject*> TGuestList::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    for (const auto& g : Guests())
        list.push_back(g.get());
    return list;
}

// Builds a guest from a service row. The record is filled before the guest joins the list, so that
// whoever hears of the new guest sees its data. Anything but a JSON object gives null.
IQV_RESTObject* TGuestList::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return nullptr;
    auto guest = TQV_Guest::CreateFromDB(FEvent, RESTStringToGUIDOrEmpty(JSONFieldToText(json, "Person_ID")));
    guest->SetDBDataJson(json);
    guest->SetAuditDataJson(json);
    TQV_Guest* g = AddGuest(std::move(guest));
    // Done once the guest is in the list, with the group GUID taken from the record that was just
    // filled.
    g->SetGroupFromService(g->GetDataset()->GetFieldAsGuid("FK_guestGroup_ID"));
    return g;
}

std::string TGuestList::GetRESTURI() { return "Guests?$filter=FK_event_ID eq " + GUIDToODataLiteral(FEvent->GetEGUID()); }

// An object that is no guest, or a guest of another list, is left alone. Otherwise the guest is
// destroyed when this returns, so the caller's pointer is dead afterwards.
void TGuestList::Delete(IQV_RESTObject* obj)
{
    auto* guest = dynamic_cast<TQV_Guest*>(obj);
    std::unique_ptr<TQV_Guest> owned = guest ? RemoveGuest(guest) : nullptr;
    if (!owned)
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->DeleteRESTObject(owned.get());
}

// ---- TGuestGroupList ------------------------------------------------------------------

TGuestGroupList::TGuestGroupList(TQV_Event* event) : FEvent(event) {}

TGuestGroupList::~TGuestGroupList()
{
    groupguidmap.Clear();
    groupidmap.clear();
    FIndexedID.clear();
    auto groups = std::move(grouplist);
    grouplist.clear();
    groups.clear();
}

// Takes ownership, then files the group under its position, its GUID and its group id. Returns
// null only when given null.
TQV_GuestGroup* TGuestGroupList::AddGroup(std::unique_ptr<TQV_GuestGroup> group)
{
    if (!group)
        return nullptr;
    TQV_GuestGroup* g = group.get();
    // A damaged file may list two groups under one GUID: the second takes a new one, so
    // each stays found, removing one leaves the other, and the service never sees one
    // row twice. The members naming that GUID stay with the first.
    if (TQV_GuestGroup* old = groupguidmap.Get(g->GetGUID(), nullptr); old && old != g) {
        const std::string taken = GUIDToString(g->GetGUID());
        g->SetGroupGUID(TGUID::NewGUID());
        TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "GROUP_GUID_TAKEN",
                                         "Group \"%s\" has the GUID %s of group \"%s\": it was given the new GUID %s"),
                              g->GetGuestName(), taken, old->GetGuestName(), GUIDToString(g->GetGUID())));
    }
    g->FIndex = int32_t(grouplist.size());
    grouplist.push_back(std::move(group));
    groupguidmap.Put(g->GetGUID(), g, nullptr);
    // FAdded only grows, so each group has an order number of its own and several groups can share
    // one group id without displacing each other.
    const TIndexedID at{g->GetEGroupID(), ++FAdded};
    FIndexedID[g] = at;
    FileID(g, at);
    g->SetOnGroupChange([this](TQV_GuestGroup* changed) { GroupChanged(changed); });
    // Silent writes (loading, sync, undo) may change GROUPID too.
    g->GetDataset()->SetOnWrite([this, g] { GroupChanged(g); });
    if (IQVRESTModule* m = GetRESTModule())
        m->CreateRESTObject(g, false);
    NotifyChange();
    HostSetEModified(true);
    return g;
}

// Called on every write to a group's record, so it compares the id first and touches the index
// only when that has changed. A group that goes from "A" to "B" leaves the bucket of A and enters
// that of B with the same order number.
void TGuestGroupList::GroupChanged(TQV_GuestGroup* group)
{
    auto it = FIndexedID.find(group);
    if (it == FIndexedID.end())
        return;
    ++FIDChecks;
    std::string id = group->GetEGroupID();
    if (it->second.ID == id)
        return;
    // The old entry must go while the old id is still stored; once it is overwritten, the bucket
    // could no longer be found.
    DropID(group, it->second);
    it->second.ID = std::move(id);
    FileID(group, it->second);
}

void TGuestGroupList::FileID(TQV_GuestGroup* group, const TIndexedID& at)
{
    groupidmap[at.ID].emplace(at.Order, group);
}

void TGuestGroupList::DropID(TQV_GuestGroup* group, const TIndexedID& at)
{
    auto bucket = groupidmap.find(at.ID);
    if (bucket == groupidmap.end())
        return;
    auto& groups = bucket->second;
    ++FIndexVisits;
    if (auto pos = groups.find(at.Order); pos != groups.end() && pos->second == group)
        groups.erase(pos);
    // No empty bucket may stay behind: GetGroupByGroupID takes the first entry of a bucket without
    // checking that there is one.
    if (groups.empty())
        groupidmap.erase(bucket);
}

TQV_GuestGroup* TGuestGroupList::GetGroupByGroupID(const std::string& groupid)
{
    // Every write of a group's record keeps the index in step.
    auto bucket = groupidmap.find(groupid);
    return bucket == groupidmap.end() ? nullptr : bucket->second.begin()->second;
}

// The GUID entry goes only if it points to this very group, so another group filed under that GUID
// stays found.
void TGuestGroupList::Unindex(TQV_GuestGroup* group)
{
    if (groupguidmap.Get(group->GetGUID(), nullptr) == group)
        groupguidmap.Remove(group->GetGUID(), nullptr);
    // The id entry is found by the id the group was indexed under, not by its record,
    // which a silent write may have changed since.
    auto it = FIndexedID.find(group);
    if (it == FIndexedID.end())
        return;
    DropID(group, it->second);
    FIndexedID.erase(it);
}

// The GUID alone decides whether a group exists; the group id is used only to create a missing
// one.
TQV_GuestGroup* TGuestGroupList::GroupByGuidOrNew(const TGUID& guid, const std::string& groupid)
{
    if (TQV_GuestGroup* g = groupguidmap.Get(guid, nullptr))
        return g;
    return AddGroup(TQV_GuestGroup::CreateGroupID(FEvent, guid, groupid));
}

TQV_GuestGroup* TGuestGroupList::GroupByIDOrNew(const std::string& groupid)
{
    if (TQV_GuestGroup* g = GetGroupByGroupID(groupid))
        return g;
    return AddGroup(TQV_GuestGroup::CreateGroupID(FEvent, TGUID::NewGUID(), groupid));
}

namespace {

// Leaves the old group before joining the new one, so the guest is never a member of two. If it is
// already in this group the leaving is skipped. The guest's own pointer is set last.
TQV_GuestGroup* MoveGuest(TQV_GuestGroup* group, TQV_Guest* guest)
{
    if (guest->FGroup && guest->FGroup != group)
        guest->FGroup->removeGuest(guest);
    group->AddGuest(guest);
    guest->FGroup = group;
    return group;
}

// Returns null so that the callers can pass it on as the guest's new group.
TQV_GuestGroup* LeaveGroup(TQV_Guest* guest)
{
    if (guest->FGroup)
        guest->FGroup->removeGuest(guest);
    guest->FGroup = nullptr;
    return nullptr;
}

} // namespace

// An empty GUID means no group. An unknown one creates the group, with its id taken from the
// guest's GROUPID field.
TQV_GuestGroup* TGuestGroupList::AddGuestToGroup(const TGUID& guid, TQV_Guest* guest)
{
    if (!guest)
        return nullptr;
    if (guid.IsEmpty())
        return LeaveGroup(guest);
    return MoveGuest(GroupByGuidOrNew(guid, guest->GetFieldValue("GROUPID")), guest);
}

// Same as above by group id: a blank text takes the guest out of its group, an unknown id creates
// a group under a new GUID.
TQV_GuestGroup* TGuestGroupList::AddGuestToGroup(const std::string& groupid, TQV_Guest* guest)
{
    if (!guest)
        return nullptr;
    if (TrimView(groupid).empty())
        return LeaveGroup(guest);
    return MoveGuest(GroupByIDOrNew(groupid), guest);
}

// Takes the group out of the list and both indexes and hands it to the caller, still alive and
// with its members. It asks for no REST deletion. Null, or a group not in the list, returns null.
std::unique_ptr<TQV_GuestGroup> TGuestGroupList::Delete(TQV_GuestGroup* group)
{
    // The position is kept right by adding and taking out; the search is for a group of
    // no list.
    auto it = grouplist.end();
    if (group && size_t(group->FIndex) < grouplist.size() && grouplist[size_t(group->FIndex)].get() == group)
        it = grouplist.begin() + group->FIndex;
    else
        it = std::find_if(grouplist.begin(), grouplist.end(), [&](const auto& p) { return p.get() == group; });
    if (it == grouplist.end())
        return nullptr;
    std::unique_ptr<TQV_GuestGroup> owned = std::move(*it);
    const size_t at = size_t(it - grouplist.begin());
    grouplist.erase(it);
    // Only the groups behind the gap moved: taking slot 2 out of five renumbers the new slots 2
    // and 3.
    Renumber(at);
    Unindex(group);
    // Both callbacks capture this list, so they are taken off before the group leaves its care.
    owned->SetOnGroupChange(nullptr);
    owned->GetDataset()->SetOnWrite(nullptr);
    NotifyChange();
    return owned;
}

void TGuestGroupList::RemoveGroup(TQV_GuestGroup* group)
{
    // The removal and its members' leaving are stored or refused together; a removal
    // alone goes at once.
    std::optional<TRESTAction> action;
    if (group && group->GetGuestCount() > 0)
        action.emplace();
    std::unique_ptr<TQV_GuestGroup> owned = Delete(group);
    if (!owned)
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->DeleteRESTObject(owned.get());
    // Destroyed while the action above is still open, so that what the members' leaving stores
    // falls within it.
    owned.reset();
    NotifyChange();
    HostSetEModified(true);
}

// Removes many groups with one pass, one renumbering and one notice. Pointers to groups that are
// not in this list are ignored.
void TGuestGroupList::RemoveGroups(const std::vector<TQV_GuestGroup*>& groups)
{
    std::optional<TRESTAction> action;
    if (groups.size() > 1 ||
        std::any_of(groups.begin(), groups.end(), [](const TQV_GuestGroup* g) { return g->GetGuestCount() > 0; }))
        action.emplace();
    const std::unordered_set<const TQV_GuestGroup*> doomed(groups.begin(), groups.end());
    // One pass over the list keeps the rest in order.
    std::vector<std::unique_ptr<TQV_GuestGroup>> out;
    // With A, B, C, D and B doomed, A stays, B goes to out with first = 1, C moves to slot 1 and D
    // to slot 2. The list is then cut to 3 and renumbered from 1.
    size_t kept = 0, first = grouplist.size();
    for (size_t i = 0; i < grouplist.size(); ++i) {
        if (doomed.contains(grouplist[i].get())) {
            first = std::min(first, i);
            out.push_back(std::move(grouplist[i]));
        } else if (kept++ != i)
            grouplist[kept - 1] = std::move(grouplist[i]);
    }
    grouplist.resize(kept);
    if (out.empty())
        return;
    Renumber(first);
    // Every doomed group leaves the indexes before the first one is destroyed, so nothing run by a
    // destructor can find another doomed group through them.
    for (const auto& g : out) {
        Unindex(g.get());
        g->SetOnGroupChange(nullptr);
        g->GetDataset()->SetOnWrite(nullptr);
    }
    IQVRESTModule* m = GetRESTModule();
    for (auto& g : out) {
        if (m)
            m->DeleteRESTObject(g.get());
        g.reset();
    }
    NotifyChange();
    HostSetEModified(true);
}

// The groups go without a REST deletion, and unlike the guest list no change notice follows.
// FAdded is not reset, so order numbers are not used twice.
void TGuestGroupList::Clear()
{
    NotifyClearing();
    groupguidmap.Clear();
    groupidmap.clear();
    FIndexedID.clear();
    auto groups = std::move(grouplist);
    grouplist.clear();
    groups.clear();
}

TQV_GuestGroup* TGuestGroupList::GetGroup(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("group list index " + std::to_string(index) + " outside 0.." +
                                std::to_string(GetCount() - 1));
    return grouplist[size_t(index)].get();
}

// Goes through the list in order and returns the first match, so with equal names the group
// further up wins. Case is ignored for ASCII letters only.
TQV_GuestGroup* TGuestGroupList::FindGroupByName(const std::string& name) const
{
    for (const auto& g : grouplist)
        if (SameAsciiNoCase(g->GetGuestName(), name))
            return g.get();
    return nullptr;
}

// Same two passes as for the guests: look up the image index first, then clear IMAGE and ask for a
// default where it came out as -1.
void TGuestGroupList::UpdateGroupImages()
{
    IQVEventHost* h = GetEventHost();
    for (const auto& g : grouplist)
        g->SetImageIndex(h ? h->RoleImageIndexFromGUIDString(g->GetDataset()->GetField("IMAGE")) : -1);
    IQVDefaulter* defaulter = h ? h->GetDefaulter() : nullptr;
    for (const auto& g : grouplist) {
        if (g->GetImageIndex() != -1)
            continue;
        g->GetDataset()->SetField("IMAGE", "");
        if (defaulter)
            defaulter->DefaultGroupData(*g->GetDataset(), "IMAGES_CHANGE");
    }
    if (h)
        h->UpdateGuestTrees();
}

void TGuestGroupList::ReIndex() { Renumber(0); }

// Nothing happens when from is at or past the end, as after removing the last group.
void TGuestGroupList::Renumber(size_t from)
{
    for (size_t i = from; i < grouplist.size(); ++i)
        grouplist[i]->FIndex = int32_t(i);
    if (from < grouplist.size())
        FRenumbered += grouplist.size() - from;
}

void TGuestGroupList::writexml(std::ostream& file) const
{
    file << "<guest-groups>\n";
    for (const auto& g : grouplist)
        g->WriteXML(file);
    file << "</guest-groups>\n";
}

void TGuestGroupList::NotifyChange()
{
    if (HostLoading() || HostSyncing() || HostInImport())
        return;
    TellListeners(TListenerKind::GroupList, TListNotice::GroupListChange);
}

void TGuestGroupList::NotifyClearing()
{
    if (HostLoading() || HostSyncing() || HostInImport())
        return;
    TellListeners(TListenerKind::GroupList, TListNotice::GroupListClear);
}

std::vector<IQV_RESTObject*> TGuestGroupList::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    for (const auto& g : grouplist)
        list.push_back(g.get());
    return list;
}

// Anything but a JSON object adds no group and returns null. The record is filled before AddGroup,
// which indexes the group by the id it finds there.
IQV_RESTObject* TGuestGroupList::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    TQV_GuestGroup* g = nullptr;
    if (json.is_object()) {
        // The group takes its role under the number its row names.
        auto group = TQV_GuestGroup::CreateGroupID(FEvent, JSONFieldToGUID(json, "Guestgroup_ID"),
                                                   JSONFieldToText(json, "GROUPID"), false);
        group->SetDBDataJson(json);
        group->SetAuditDataJson(json);
        g = AddGroup(std::move(group));
    }
    // Sent in both cases, also when no group was added.
    NotifyUpdate();
    return g;
}

std::string TGuestGroupList::GetRESTURI()
{
    return "Guestgroups?$filter=FK_event_ID eq " + GUIDToODataLiteral(FEvent->GetEGUID());
}

// The cast pointer picks the other Delete, which hands back the group; resetting it destroys the
// group here. For a group not in the list the result is null and the reset does nothing.
void TGuestGroupList::Delete(IQV_RESTObject* obj)
{
    if (auto* g = dynamic_cast<TQV_GuestGroup*>(obj))
        Delete(g).reset();
}

} // namespace qv
