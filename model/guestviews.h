#pragma once
// What the model needs of the guest list and guest tree windows. The windows live
// higher up (Qt); they implement these interfaces, and the main window registers
// its access to the two guest tree windows at start-up. No Qt types here.

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// A guest as a list shows it; the guest class implements it.
class IQV_ListGuest {
public:
    virtual ~IQV_ListGuest() = default;
    // The data field of that name; empty for a name that is no field.
    virtual std::string GetFieldValue(const std::string& fieldname) const = 0;
    // Picture in the role image lists, -1 for none.
    virtual int32_t GetImageIndex() const = 0;
};

// A row of a guest list view; the view owns it.
class IQVListItem {
public:
    virtual ~IQVListItem() = default;
};

class IQVGuestListView {
public:
    virtual ~IQVGuestListView() = default;
    // Appends a row; data is handed back by the view's item (not owned).
    virtual IQVListItem* AddItem(const std::string& caption, const std::vector<std::string>& subitems,
                                 IQV_ListGuest* data, int32_t imageindex) = 0;
};

class TQV_Guest;
class TQV_GuestGroup;
class TQV_Seat;

// A node of a guest tree or of the seat tree; its tree owns it. It stands for a
// guest, a guest group, a seat or nothing the model knows.
class IQVTreeNode {
public:
    virtual ~IQVTreeNode() = default;
    virtual TQV_Guest* GetNodeGuest() const { return nullptr; }
    virtual TQV_GuestGroup* GetNodeGroup() const { return nullptr; }
    virtual TQV_Seat* GetNodeSeat() const { return nullptr; }
};

// Where a drop lands relative to the node under the mouse.
enum class TQVDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
// Where a moved node goes: before or after the target, first child of the target,
// or (no target) the end of the root level.
enum class TQVNodeAttachMode : uint8_t { naInsert, naInsertAfter, naAddChildFirst, naAdd };

// The guest list tree view of a guest tree window.
class IQVGuestTreeView {
public:
    virtual ~IQVGuestTreeView() = default;
    // The node showing the guest or group in this tree; none when it shows none.
    virtual IQVTreeNode* FindGuestNode(const TQV_Guest* guest) = 0;
    virtual IQVTreeNode* FindGroupNode(const TQV_GuestGroup* group) = 0;
    // Moves node to its place relative to target (none with naAdd).
    virtual void MoveNode(IQVTreeNode* node, IQVTreeNode* target, TQVNodeAttachMode mode) = 0;
    // As MoveNode for each node (target not among them), from the last to the first; a
    // tree of many nodes moves them in one step.
    virtual void MoveNodes(const std::vector<IQVTreeNode*>& nodes, IQVTreeNode* target, TQVNodeAttachMode mode)
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            MoveNode(*it, target, mode);
    }
};

// The main window's two guest tree windows; either may not exist.
class IQVGuestTreeHost {
public:
    virtual ~IQVGuestTreeHost() = default;
    // The tree view of the first or second window, none while it does not exist.
    virtual IQVGuestTreeView* GetFirstGuestTreeView() = 0;
    virtual IQVGuestTreeView* GetSecondGuestTreeView() = 0;
};

// While none is registered, there are no guest tree windows.
void SetGuestTreeHost(IQVGuestTreeHost* host);
IQVGuestTreeHost* GetGuestTreeHost();

// A row for the guest: caption from the first field name, one sub-item for each
// further name in order. None when view or guest is none.
IQVListItem* AddGuestListItem(IQVGuestListView* view, IQV_ListGuest* guest,
                              const std::vector<std::string>& fieldnames);

// The tree view of the other guest tree window; none when either window does not
// exist or the view belongs to neither.
IQVGuestTreeView* GetOtherGuestTreeView(const IQVGuestTreeView* view);

} // namespace qv
