#pragma once
// What the event's lists need of the main window beyond the model host: the listener
// lists of the list notices, the current room filter, the seating scores and the
// OK/Cancel questions of loading. The main window implements IQVEventMainForm next to
// IQVEventHost and registers the one object with SetModelHost.
//
// Also the online service's text forms of GUIDs that the event's entities use.

#include "core/dataset.h"
#include "core/dates.h"
#include "core/format.h"
#include "model/eventhost.h"
#include "model/qvobjs.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The list notices. The numbers are those the windows have always known them by.
enum class TListNotice : uint16_t {
    GuestListChange = 1044,
    GroupListChange = 1046,
    GuestListClear = 1047,
    GroupListClear = 1048,
    TicketStatesChange = 1049,
    RoleListChange = 1050,
    RoleImageListChange = 1054,
    SeatListChange = 1100,
    SeatListClear = 1101,
    // The service's users changed (1054 is taken by the role pictures).
    UserListChange = 1056,
    // A guest's own data changed (state, invitation, seat): counts, not rows.
    GuestDataChange = 1045,
};

// The listener lists of the main window.
enum class TListenerKind : uint8_t { GuestList, GroupList, SeatList, Ticket, RoleList, RoleImageList, UserList, GuestData };

class IQVListListener {
public:
    virtual ~IQVListListener() = default;
    virtual void ListNotice(TListNotice notice) = 0;
};

// Listeners by kind, each registered once, told synchronously in registration order.
// Between BeginListUpdate and the matching EndListUpdate notices are held back; the
// outermost end sends each held notice once, in the order first held.
class TQVListenerLists {
public:
    void Add(TListenerKind kind, IQVListListener* listener);
    void Remove(TListenerKind kind, IQVListListener* listener);
    bool Contains(TListenerKind kind, const IQVListListener* listener) const;
    // A listener removed while a notice is being sent is not told any more.
    void Send(TListenerKind kind, TListNotice notice);
    // Tells the listeners at once, also inside a list update (a forced notice).
    void SendNow(TListenerKind kind, TListNotice notice);
    void BeginListUpdate() { ++FUpdateDepth; }
    void EndListUpdate();
    bool InListUpdate() const { return FUpdateDepth > 0; }

private:
    std::vector<IQVListListener*> FLists[8];
    std::vector<std::pair<TListenerKind, TListNotice>> FHeld;
    int32_t FUpdateDepth = 0;
};

// Holds the listeners' notices while a command acts on many objects; they hear of it
// once, when the scope ends, also when the command throws.
class THeldListNotices {
public:
    explicit THeldListNotices(TQVListenerLists* lists) : FLists(lists)
    {
        if (FLists)
            FLists->BeginListUpdate();
    }
    ~THeldListNotices()
    {
        if (FLists)
            FLists->EndListUpdate();
    }
    THeldListNotices(const THeldListNotices&) = delete;
    THeldListNotices& operator=(const THeldListNotices&) = delete;

private:
    TQVListenerLists* FLists;
};

class TQV_Event;

class IQVEventMainForm {
public:
    virtual ~IQVEventMainForm() = default;
    // Makes the event the open one (FEventData).
    virtual void SetOpenEvent(TQV_Event* event) = 0;
    // Resets the role and role-image configuration (the event was cleared).
    virtual void ResetRoleConfig() = 0;
    virtual TQVListenerLists& Listeners() = 0;
    // The filter of the room views (RoomFilter); none when no filter is chosen.
    virtual IQVFilter* RoomFilter() = 0;
    // Recomputes every guest's seating score.
    virtual void UpdateGuestScores() = 0;
    // OK/Cancel question by prompt id; true for OK.
    virtual bool PromptOkCancel(const std::string& promptId, std::initializer_list<TFormatArg> args) = 0;
};

// The registered model host when it also implements IQVEventMainForm, else none.
IQVEventMainForm* GetEventMainForm();

// The host's loading, syncing and import flags (all false without host).
bool HostLoading();
bool HostSyncing();
bool HostInImport();
// SetEModified of the host, when there is one.
void HostSetEModified(bool flag);

} // namespace qv
