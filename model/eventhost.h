#pragma once
// What guests, groups, seats and tables need of the main window and of the event
// services that are built further up (roles, users, defaulting, filters, prompts).
// The main window implements IQVEventHost and registers it with SetModelHost; the
// model reaches it through GetEventHost() (none while the registered host is a
// plain IQVModelHost or none is registered: tests, library thumbnails).

#include "core/dataset.h"
#include "core/odata.h"
#include "drawing/canvas.h"
#include "model/eventmodel.h"
#include "model/modelhost.h"
#include "model/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class TQV_GuestBase;
class TQV_Guest;
class TQV_GuestGroup;
class TQV_Seat;
class TRoom;

// A role of the role configuration.
class IQVRole {
public:
    virtual ~IQVRole() = default;
    virtual int32_t GetRoleID() const = 0;                 // FRoleId
    virtual TQV_GuestGroup* GetGuestGroup() const = 0;     // FGuestGroup, none for plain roles
    virtual void SetGuestGroup(TQV_GuestGroup* group) = 0;
    virtual TGUID GetImageId() const = 0;                  // FImageId
    virtual std::string GetDisplayName() const = 0;
    virtual int32_t GetImageIndex() const = 0;
    virtual void SetRoleInfo(const std::string& text) = 0;
    // Whether the guest may sit on a seat reserved for this role.
    virtual bool IsCompatible(const TQV_Guest* guest) const = 0;
    // How well the guest fits a seat reserved for this role (0 .. 300); the seaters rank by it.
    virtual int32_t CalculateRoleScore(const TQV_Guest* guest) const { (void)guest; return 0; }
};

class IQVRoleConfig {
public:
    virtual ~IQVRoleConfig() = default;
    virtual IQVRole* FindRoleByID(int32_t id) = 0;
    // A new role for the group, member of the root role, numbered id where that is a
    // free number of the roles made in the program (-1: the next free one); none when
    // no id is free.
    virtual IQVRole* AddGroupRole(TQV_GuestGroup* group, int32_t id) = 0;
    virtual void RemoveGroupRole(TQV_GuestGroup* group) = 0;
    virtual int32_t GetRoleImageIndexByGUID(const TGUID& guid) = 0;
    // The event the configuration belongs to (none between events).
    virtual void SetEventData(IQVEvent* event) { (void)event; }
};

// The logged-in service user.
class IQVUser {
public:
    virtual ~IQVUser() = default;
    virtual bool GetESeatAuth_All() const = 0;
    virtual bool GetESeatAuth_A() const = 0;
    virtual bool GetESeatAuth_B() const = 0;
    virtual bool GetESeatAuth_C() const = 0;
    virtual bool GetESeatAuth_D() const = 0;
    // Category of new guests.
    virtual TAuthCategory GetDefaultAuth() const = 0;
    // The id the service writes as "Modified_by" for this user's changes.
    virtual std::string GetUserId() const { return {}; }
};

class IQVDefaulter {
public:
    virtual ~IQVDefaulter() = default;
    virtual void DefaultGuestData(TGenericDataSet& guestdata, const std::string& trigger) = 0;
    virtual void DefaultGroupData(TGenericDataSet& groupdata, const std::string& trigger) = 0;
};

class IQVFilter {
public:
    virtual ~IQVFilter() = default;
    virtual bool EvaluateFilter(const TGenericDataSet& guestdata, const TQV_Guest* guest) = 0;
    // The verdict for the seat and the guest sitting on it, if any.
    virtual bool EvaluateSeatFilter(const TQV_Seat* seat) = 0;
};

// User questions of guests and groups, by prompt id.
class IQVGuestPrompts {
public:
    virtual ~IQVGuestPrompts() = default;
    // Yes/No question ("SEAT_CANCELLED_GUEST"); true for Yes.
    virtual bool PromptYesNo(const std::string& promptId, const std::vector<std::string>& args) = 0;
    // The dynamic form dialog ("GROUPDATA") on the record; true on OK (values copied
    // back), false on Cancel (record unchanged).
    virtual bool ShowDynamicPrompt(const std::string& formId, TGenericDataSet& dataset) = 0;
    // A warning with OK only ("NO_SEAT_ASSIGNED"): the user must see it.
    virtual void ShowWarning(const std::string& promptId, const std::vector<std::string>& args) = 0;
};

class IQVEventHost : public IQVModelHost {
public:
    // ---- the open event and the program's state ----
    virtual IQVEvent* GetOpenEvent() = 0;                 // FEventData, none without event
    virtual bool IsLoading() const = 0;                   // FLoading
    virtual bool IsSyncing() const = 0;                   // FSyncing
    virtual bool IsInImport() const = 0;                  // FInImport
    virtual void SetEModified(bool flag) = 0;             // ignored while loading or without event
    virtual const TGenericDataSet* GetSystemData() const = 0; // FSystemData

    // ---- users and rights ----
    virtual IQVUser* GetCurrentUser() = 0;                // none when nobody is logged in
    // True when no user is logged in, else whether the user holds the right.
    virtual bool IsUserAuthorized(const std::string& right) = 0;

    // ---- event services filled further up (each may be none) ----
    virtual IQVRoleConfig* GetRoleConfig() = 0;
    virtual IQVDefaulter* GetDefaulter() = 0;
    virtual IQVGuestPrompts* GetGuestPrompts() = 0;

    // ---- role pictures ----
    // Index of the role picture whose GUID is given as braced text; -1 when unknown.
    virtual int32_t RoleImageIndexFromGUIDString(const std::string& text) = 0;
    virtual TQVSize GetRoleImageSize() = 0;               // size of the role image list
    // Draws role picture index at (x, y), greyed when asked; nothing for a bad index.
    virtual void DrawRoleImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y, bool greyed) = 0;

    // ---- drawing state ----
    virtual int32_t GetBlinkCounter() = 0;
    virtual float GetSeatDistance() = 0;                  // in room units

    // ---- windows (each call does nothing when the window does not exist) ----
    virtual void NotifyGuestListChange(bool force) = 0;
    // Guest tree windows: Update and the frame's UpdateSelectionData.
    virtual void UpdateGuestTrees() = 0;
    virtual void UpdateSeatTree() = 0;
    virtual bool HasQuickEntry() = 0;
    virtual void UpdateQuickEntryGuest(TQV_Guest* guest) = 0;
    virtual bool HasRelationMatrix() = 0;
    virtual void UpdateRelationMatrix() = 0;
    virtual void RepaintRoleManager() = 0;
    // The guest editor window: the guest it shows (none), whether its form is enabled,
    // releasing it (false when the user keeps unsaved changes), showing a guest.
    virtual TQV_Guest* GetEditorGuest() = 0;
    virtual bool EditorFormEnabled() = 0;
    virtual bool ReleaseEditorGuest(bool force) = 0;
    virtual void ShowEditorGuest(TQV_Guest* guest) = 0;

    // A seat's category changed: the room goes to the online module (MarkModified);
    // the room (an online object) is defined with the event document.
    virtual void MarkRoomModified(TRoom* room) = 0;

    // ---- mailing ----
    virtual std::string GetMailTestReceiver() = 0;        // empty when unused
    virtual std::string GetDefaultMailTemplateID(const TQV_Guest* guest) = 0;
};

// The registered host when it is an IQVEventHost, else none.
IQVEventHost* GetEventHost();

// Short ways to the parts the model asks for most; each none when absent.
inline IQVEvent* OpenEvent()
{
    IQVEventHost* h = GetEventHost();
    return h ? h->GetOpenEvent() : nullptr;
}
inline IQVRoomSeating* OpenSeating()
{
    IQVEvent* e = OpenEvent();
    return e ? e->GetSeating() : nullptr;
}
inline IQVRoleConfig* OpenRoleConfig()
{
    IQVEventHost* h = GetEventHost();
    return h ? h->GetRoleConfig() : nullptr;
}
inline IQVRole* FindRole(int32_t id)
{
    IQVRoleConfig* rc = OpenRoleConfig();
    return rc ? rc->FindRoleByID(id) : nullptr;
}
inline bool HostLoadingOrSyncing()
{
    IQVEventHost* h = GetEventHost();
    return h && (h->IsLoading() || h->IsSyncing());
}
inline void SetEventModified()
{
    if (IQVEventHost* h = GetEventHost())
        h->SetEModified(true);
}

} // namespace qv
