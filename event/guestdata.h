#pragma once
// The event's guest list and guest-group list: the guests and groups in insertion
// order with their GUID and group-id indexes, cached counts, list notices held while
// loading, syncing or importing, batch updates, the room filter, name search, the
// registry of freed guest objects, the <guests> and <guest-groups> sub-trees of the
// event file and their online entity sets "Guest" and "Guestgroup".

#include "core/dataset.h"
#include "core/hashtable.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/restobject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TQV_Event;

// The GUID index of the guest list.
class TGuestIndex {
public:
    explicit TGuestIndex(TQV_Event* event) : FEvent(event) {}
    // Stores the guest under its GUID and counts it; unless loading or syncing, its
    // online record is created and the event is marked modified.
    void AddGuest(TQV_Guest* guest);
    // Removes the entry; the guest's online record is deleted and the event marked.
    TQV_Guest* RemoveGuest(const TGUID& guid);
    TQV_Guest* GetGuest(const TGUID& guid) const { return Fguestmap.Get(guid, nullptr); }
    void Clear();
    int32_t Count() const { return Fguestmap.Count(); }

    // Numbers the default surname of a new blank guest; starts at 1.
    int32_t FNextIndex = 1;

private:
    TQV_Event* FEvent;
    THashTable<TGUID, TQV_Guest*> Fguestmap{500, 75};
};

class TGuestList : public IQV_RESTObjectList {
public:
    explicit TGuestList(TQV_Event* event);
    ~TGuestList() override;
    TGuestList(const TGuestList&) = delete;
    TGuestList& operator=(const TGuestList&) = delete;

    TQV_Guest* AddGuest(std::unique_ptr<TQV_Guest> guest);
    // As AddGuest; the guest joins the group (when given) first.
    TQV_Guest* AddGuestInGroup(std::unique_ptr<TQV_Guest> guest, TQV_GuestGroup* group);
    // Appends, indexes and watches the guest's changes; no notice or modified mark
    // (the import sends those once at its end).
    TQV_Guest* AddGuestFromImport(std::unique_ptr<TQV_Guest> guest);
    // Takes the guest out of list and index and hands it back; none when not listed.
    std::unique_ptr<TQV_Guest> RemoveGuest(TQV_Guest* guest);
    // Frees every guest (listeners are warned first).
    void Clear();

    TQV_Guest* GuestFromGUID(const TGUID& guid) const { return GuestIndex.GetGuest(guid); }
    // Throws std::out_of_range outside 0 .. count-1.
    TQV_Guest* GetGuest(int32_t index) const;
    int32_t GetCount() const { return int32_t(Guestlist.size() - FGaps); }
    std::string GetGuestName2(int32_t index) const { return GetGuest(index)->GetGuestName2(); }
    int32_t GetGuests(std::vector<TQV_Guest*>& list) const;

    void BeginBatchUpdate() { ++FBatchUpdateCount; }
    void EndBatchUpdate();
    int32_t BatchDepth() const { return FBatchUpdateCount; }
    void ApplyFilter(IQVFilter* filter);
    void ReIndex();
    void UpdateGuestNames();
    void UpdateGuestImages();
    // Clears the object states (selected, linked, blinking) of the guests noted since
    // the last reset; a guest selected on a seat repaints its room.
    void ResetGuestObjectStates();
    // The guest's object states are set (or about to be): the next reset clears them.
    void NoteObjectStates(const TQV_Guest* guest);
    // Marks the guests related to guest on seats (MarkLinkedGuests), noted for the
    // next reset; answers whether any was marked.
    bool MarkLinkedGuestsOf(TQV_Guest* guest);
    // Guests a reset of the object states looked at, over the list's life.
    size_t StateResetVisits() const { return FStateResetVisits; }
    // Adds the guests whose group matches matchgrp and whose names match match;
    // answers the list's count.
    int32_t SelectGuestsByName(const std::string& matchgrp, const std::string& match,
                               std::vector<TQV_Guest*>& guests) const;

    void RegisterFreed(const void* obj) { FreedObjects.Put(obj, 1, 0); }
    bool IsFreed(const void* obj) const { return FreedObjects.ContainsKey(obj); }
    void ClearFreed() { FreedObjects.Clear(); }
    // Buckets and entries clearing the freed record touched, over the list's life.
    size_t FreedClearVisits() const { return FreedObjects.ClearVisits(); }

    // One guest per line of a text file (first name, surname, ... as comma text), in its
    // byte order mark's encoding, else UTF-8 when valid, else Windows-1252. replace: the
    // guests read take the place of the list's. Throws, changing nothing, when the file
    // does not read.
    void LoadData(const std::string& filename, bool replace = false);
    void writexml(std::ostream& file) const;

    int32_t GetConfirmedCount();
    int32_t GetCancelledCount();
    int32_t GetSeatedCount();
    int32_t GetInvitedCount();
    // The counts are stale (guest data changed).
    void SetDataChanged() { FDataChanged = true; }

    // Unless loading, syncing or importing: ReIndex, the change notice, ClearFreed.
    void NotifyChange();
    // Unless loading: all guests are about to go.
    void NotifyClearing();

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TGuestList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Guest"; }
    std::string GetRESTURI() override;
    // Removes the guest, deletes its online record once more and frees it.
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override { NotifyChange(); }

    // Slots of the list looked at or moved to take guests out, over the list's life.
    size_t RemovalVisits() const { return FRemovalVisits; }
    // Guests' positions written, over the list's life.
    size_t Renumbered() const { return FRenumbered; }

    TGuestIndex GuestIndex;

private:
    void GuestDataChanged(TQV_Guest* guest);
    void RecountStates();
    TQV_Guest* Append(std::unique_ptr<TQV_Guest> guest);
    // The list without the gaps guests taken out left: closed in one pass, once, when
    // the list is next read.
    std::vector<std::unique_ptr<TQV_Guest>>& Guests() const;

    TQV_Event* FEvent;
    bool FModified = false;
    int32_t FBatchUpdateCount = 0;
    bool FDataChanged = true;
    int32_t fConfirmedCount = 0, fCancelledCount = 0, fSeatedCount = 0, fInvitedCount = 0;
    // Slots of guests taken out are empty (FGaps of them) until the next read.
    mutable std::vector<std::unique_ptr<TQV_Guest>> Guestlist;
    mutable size_t FGaps = 0;
    // The lowest empty slot, while there are any.
    size_t FFirstGap = 0;
    THashTable<const void*, int32_t> FreedObjects{500, 75};
    mutable size_t FRemovalVisits = 0;
    mutable size_t FRenumbered = 0;
    // Guests whose object states may be set, by GUID (one freed meanwhile is skipped):
    // a few selected guests and their links, where a reset walked every guest on each
    // change of the selection.
    std::vector<TGUID> FStatesNoted;
    size_t FStateResetVisits = 0;
};

// Many guests changed in a row (seats, states): the room filter runs over the list once
// at the end, not once per guest, and the main window's listeners hear once.
class TGuestListBatch {
public:
    explicit TGuestListBatch(TGuestList& list);
    ~TGuestListBatch();
    TGuestListBatch(const TGuestListBatch&) = delete;
    TGuestListBatch& operator=(const TGuestListBatch&) = delete;

private:
    TGuestList& FList;
    bool FHeld = false;
};

class TGuestGroupList : public IQV_RESTObjectList {
public:
    explicit TGuestGroupList(TQV_Event* event);
    ~TGuestGroupList() override;
    TGuestGroupList(const TGuestGroupList&) = delete;
    TGuestGroupList& operator=(const TGuestGroupList&) = delete;

    TQV_GuestGroup* AddGroup(std::unique_ptr<TQV_GuestGroup> group);
    TQV_GuestGroup* GroupByGuidOrNew(const TGUID& guid, const std::string& groupid);
    TQV_GuestGroup* GroupByIDOrNew(const std::string& groupid);
    TQV_GuestGroup* AddGuestToGroup(const TGUID& guid, TQV_Guest* guest);
    TQV_GuestGroup* AddGuestToGroup(const std::string& groupid, TQV_Guest* guest);
    // Takes the group out of every index and hands it back; none when not listed.
    std::unique_ptr<TQV_GuestGroup> Delete(TQV_GuestGroup* group);
    // Delete, the online record deleted, the group freed.
    void RemoveGroup(TQV_GuestGroup* group);
    // RemoveGroup for each (groups not listed are passed over), the rest renumbered and
    // the listeners told once.
    void RemoveGroups(const std::vector<TQV_GuestGroup*>& groups);
    void Clear();

    int32_t GetCount() const { return int32_t(grouplist.size()); }
    // The index-th group in insertion order; throws std::out_of_range outside.
    TQV_GuestGroup* GetGroup(int32_t index) const;
    std::string GetGroupName(int32_t index) const { return GetGroup(index)->GetGuestName(); }
    TQV_GuestGroup* GetGroupByGuid(const TGUID& guid) const { return groupguidmap.Get(guid, nullptr); }
    // The first group, in insertion order, with that "GROUPID"; the index follows the
    // field however it was written.
    TQV_GuestGroup* GetGroupByGroupID(const std::string& groupid);
    // The first group, in insertion order, whose name equals name ignoring case.
    TQV_GuestGroup* FindGroupByName(const std::string& name) const;
    void UpdateGroupImages();
    void ReIndex();
    void writexml(std::ostream& file) const;

    void NotifyChange();
    void NotifyClearing();

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TGuestGroupList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Guestgroup"; }
    std::string GetRESTURI() override;
    // Takes the group out and frees it (the service already dropped it).
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override {}

    // Groups' ids compared with the index, over the list's life.
    size_t IDChecks() const { return FIDChecks; }
    // Id index entries looked at or moved to take groups out, over the list's life.
    size_t IndexVisits() const { return FIndexVisits; }
    // Positions written by ReIndex, over the list's life.
    size_t Renumbered() const { return FRenumbered; }

    // Next number of generated group ids; starts at 1.
    int32_t FNextIndex = 1;

private:
    // Keeps the id index in step with the group's "GROUPID".
    void GroupChanged(TQV_GuestGroup* group);
    void Unindex(TQV_GuestGroup* group);
    struct TIndexedID {
        std::string ID;
        uint64_t Order = 0; // of adding, which is the list order
    };
    void FileID(TQV_GuestGroup* group, const TIndexedID& at);
    // Numbers the groups from that position on; adding and taking out keep the rest.
    void Renumber(size_t from);
    void DropID(TQV_GuestGroup* group, const TIndexedID& at);

    TQV_Event* FEvent;
    bool FModified = false;
    size_t FIDChecks = 0;
    size_t FIndexVisits = 0;
    size_t FRenumbered = 0;
    THashTable<TGUID, TQV_GuestGroup*> groupguidmap{500, 75};
    // Every group under its id, in list order: a read file or an import may bring two
    // groups with one id, and the other stays findable when one goes or is renamed.
    // Thousands may share one (a file's groups without an id): each leaves in log time.
    std::unordered_map<std::string, std::map<uint64_t, TQV_GuestGroup*>, TSecretTextHasher> groupidmap;
    // The id each group is indexed under, and its place there.
    std::unordered_map<const TQV_GuestGroup*, TIndexedID> FIndexedID;
    uint64_t FAdded = 0;
    // Owns the groups, in insertion order.
    std::vector<std::unique_ptr<TQV_GuestGroup>> grouplist;
};

} // namespace qv
