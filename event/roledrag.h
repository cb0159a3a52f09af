#pragma once
// Roles and role pictures dragged between tree views: what the drag carries (through
// the model's drag payload registry), its picture, and what a drop on a guest, group
// or role node does.

#include "drawing/canvas.h"
#include "model/dragobjects.h"
#include "model/guestviews.h"

#include <memory>
#include <vector>

namespace qv {

class TQV_Role;
class TQV_RoleImage;
class TRoleConfig;

// A node of the role manager's tree.
class IQVRoleTreeNode : public IQVTreeNode {
public:
    virtual TQV_Role* GetNodeRole() const = 0;
};

// The tree a role or picture is dropped on: its selected nodes and its repaint.
class IQVRoleDropTree {
public:
    virtual ~IQVRoleDropTree() = default;
    virtual std::vector<IQVTreeNode*> SelectedNodes() = 0;
    virtual void Repaint() = 0;
};

class TRoleDragObject : public TQVDragPayload {
public:
    TRoleDragObject() = default; // CreateEmpty
    explicit TRoleDragObject(TQV_Role* draggedrole);

    std::string Kind() const override { return "role"; }
    void AddRole(TQV_Role* role);
    void AddGuestGroup(TQV_GuestGroup* group);
    // A node naming a role adds node and role; one naming a group adds node and group.
    void AddRoleTreeNode(IQVTreeNode* node);

    // Only one role onto a guest node: the selected guests (or the target guest
    // alone when it is not selected) take the role. False when nothing was done.
    bool DropOnTreeNode(IQVRoleDropTree& tree, IQVTreeNode* node, TQVDropMode mode);
    // The picture index the drag shows: the first role's, else the first group's.
    int32_t DragImageIndex() const;
    // The drag picture: a bitmap of the role image size, olive, the picture at (0, 1).
    IQVBitmapPtr GetDragImage();
    bool AcceptedCursorIsDefault() const { return true; }

    const std::vector<TQV_Role*>& DraggedRoles() const { return FDraggedRoles; }
    // The role id when exactly one role and nothing else is dragged, else -1 (a seat
    // drop reserves it).
    int32_t GetRole() const;
    const std::vector<TQV_GuestGroup*>& DraggedGuestGroups() const { return FDraggedGuestGroups; }
    const std::vector<IQVTreeNode*>& DraggedNodes() const { return FDraggedNodes; }

    static constexpr TQVColor kTransparent = 0xFF808000; // olive

private:
    std::vector<TQV_Role*> FDraggedRoles;
    std::vector<TQV_GuestGroup*> FDraggedGuestGroups;
    std::vector<IQVTreeNode*> FDraggedNodes;
    bool FDragImageOK = false;
    IQVBitmapPtr FDragImages;
};

class TRoleImageDragObject : public TQVDragPayload {
public:
    explicit TRoleImageDragObject(TQV_RoleImage* image) : FDraggedImage(image) {}
    std::string Kind() const override { return "role-image"; }
    TQV_RoleImage* DraggedImage() const { return FDraggedImage; }

    // A group node takes the picture as group picture; guest nodes (the selected
    // guests, or the target alone) as their own picture.
    bool DropOnTreeNode(IQVRoleDropTree& tree, IQVTreeNode* node);
    // A role node of the role manager takes the picture.
    bool DropOnRoleTreeNode(IQVRoleTreeNode* node);

private:
    TQV_RoleImage* FDraggedImage;
};

} // namespace qv
