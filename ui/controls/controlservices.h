#pragma once
// What the controls need of the main window and of the event model, which live in
// higher folders: action look-up and images, the role configuration, the seat-role
// click handler, the colour map and the installed fonts. The main window registers
// its instance at start-up; tests register fakes.

#include <QColor>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QObject;

namespace qv {

class TImageList;
class TTruetypeFontMap;

// One seat role of the open event as the seat-role menu shows it.
class IQVMenuRole {
public:
    virtual ~IQVMenuRole() = default;
    virtual int32_t RoleId() const = 0;
    virtual int32_t GetImageIndex() const = 0; // in the small role images
    virtual std::string GetDisplayName() const = 0;
    // Member roles in ascending id order; empty when none resolves.
    virtual std::vector<const IQVMenuRole*> GetSubRoleList() const = 0;
};

// The role configuration of the open event as the seat-role menu reads it.
class IQVMenuRoleConfig {
public:
    virtual ~IQVMenuRoleConfig() = default;
    virtual const IQVMenuRole* FindRoleByID(int32_t id) const = 0;
    // GetRoleImageIndexByGUID of the id's GUID (IDToGUID); -1 when unknown.
    virtual int32_t GetRoleImageIndexByID(int32_t id) const = 0;
    // "ROLE" and the id when no such role exists.
    virtual std::string GetRoleNameByID(int32_t id) const = 0;
};

// The floor-plan object a context menu was opened on.
class IQVSeatRoleObject {
public:
    enum class TKind { Seat, Table, Other };
    virtual ~IQVSeatRoleObject() = default;
    virtual TKind Kind() const = 0;
    // A seat: its own role; a table: the role of each of its seats.
    virtual std::vector<int32_t> SeatRoles() const = 0;
};

// TQVMainForm as the controls see it.
class IQVControlsHost {
public:
    virtual ~IQVControlsHost() = default;
    // The main window's action of that name, compared without regard to case.
    virtual QAction* FindAction(const std::string& name) = 0;
    virtual const IQVMenuRoleConfig* GetRoleConfig() const = 0; // none without an event
    virtual void SeatRoleItemClick(QObject* sender) = 0;
    virtual TImageList* ActionImages() = 0;
    virtual TImageList* LargeActionImages() = 0;
    virtual TImageList* SmallRoleImages() = 0;
    virtual QColor ColorMapColor() const = 0;
    virtual const TTruetypeFontMap* FontMap() const = 0;
};

// nullptr unregisters; not owned.
void SetControlsHost(IQVControlsHost* host);
IQVControlsHost* ControlsHost();

// The group index of an action: 0 for a plain command, 1 and above for one of a set
// of check buttons (the toolbar builder reads it).
void SetActionGroupIndex(QAction* action, int32_t groupIndex);
int32_t ActionGroupIndex(const QAction* action);

} // namespace qv
