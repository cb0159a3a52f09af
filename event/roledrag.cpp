/*
 * Carries roles, guest groups or a role picture through a drag and applies them to the tree node
 * they land on. A payload is filled first, then asked for its picture, and a drop changes the
 * model objects directly. Drops on guests share one order: the guest editor releases its guest,
 * the guests change, the event is marked modified and the editor shows its earlier guest again. If
 * the editor refuses, the drop ends before anything has changed.
 */
#include "event/roledrag.h"

#include "event/eventdata.h"
#include "event/eventservices.h"
#include "core/restmodule.h"
#include "event/roledata.h"
#include "model/eventhost.h"
#include "model/guests.h"

#include <algorithm>
#include <optional>

namespace qv {

namespace {

// The guests a drop on node applies to: the selected guests, or the target alone
// when it is not among them.
std::vector<TQV_Guest*> DropGuests(IQVRoleDropTree& tree, TQV_Guest* target)
{
    // Null nodes and nodes without a guest are skipped. With A and B selected, a drop on B changes
    // both, while a drop on C changes C alone and leaves the selection out of it.
    std::vector<TQV_Guest*> selected;
    for (IQVTreeNode* n : tree.SelectedNodes())
        if (TQV_Guest* g = n ? n->GetNodeGuest() : nullptr)
            selected.push_back(g);
    if (std::find(selected.begin(), selected.end(), target) == selected.end())
        return {target};
    return selected;
}

// The guest editor lets go of its guest (asking about unsaved changes); false when
// the user keeps them. Answers the guest it showed.
bool ReleaseEditor(TQV_Guest*& previous)
{
    IQVEventHost* h = GetEventHost();
    // Read before the release, because RebindEditor needs the guest that was shown until then.
    previous = h ? h->GetEditorGuest() : nullptr;
    return !h || h->ReleaseEditorGuest(false);
}

// Pairs with a successful ReleaseEditor; it does nothing when the editor showed no guest.
void RebindEditor(TQV_Guest* previous)
{
    if (IQVEventHost* h = GetEventHost(); h && previous)
        h->ShowEditorGuest(previous);
}

} // namespace

TRoleDragObject::TRoleDragObject(TQV_Role* draggedrole) { AddRole(draggedrole); }

void TRoleDragObject::AddRole(TQV_Role* role)
{
    if (role)
        FDraggedRoles.push_back(role);
}

void TRoleDragObject::AddGuestGroup(TQV_GuestGroup* group)
{
    if (group)
        FDraggedGuestGroups.push_back(group);
}

void TRoleDragObject::AddRoleTreeNode(IQVTreeNode* node)
{
    if (!node)
        return;
    // A role node without a role falls through to the group test. The node itself is recorded only
    // along with its role or group, so a node with neither leaves the payload unchanged.
    if (auto* rn = dynamic_cast<IQVRoleTreeNode*>(node); rn && rn->GetNodeRole()) {
        FDraggedNodes.push_back(node);
        AddRole(rn->GetNodeRole());
    } else if (TQV_GuestGroup* g = node->GetNodeGroup()) {
        FDraggedNodes.push_back(node);
        AddGuestGroup(g);
    }
}

int32_t TRoleDragObject::GetRole() const
{
    // Two roles, or one role together with a group, give -1 just as an empty payload does.
    return FDraggedRoles.size() == 1 && FDraggedGuestGroups.empty() ? FDraggedRoles.front()->GetRoleID() : -1;
}

int32_t TRoleDragObject::DragImageIndex() const
{
    if (!FDraggedRoles.empty())
        return FDraggedRoles.front()->GetImageIndex();
    if (!FDraggedGuestGroups.empty())
        return FDraggedGuestGroups.front()->GetImageIndex();
    return -1;
}

IQVBitmapPtr TRoleDragObject::GetDragImage()
{
    // The picture is made once, so roles added later do not change it. Without a graphics factory
    // the flag stays unset and a later call tries again.
    if (FDragImageOK || !HasGraphicsFactory())
        return FDragImages;
    IQVEventHost* host = GetEventHost();
    const TQVSize size = host ? host->GetRoleImageSize() : TQVSize{30, 30};
    // A size of 0 is raised to 1 so that the bitmap has at least one pixel.
    IQVBitmapPtr bmp = GetGraphicsFactory()->CreateBitmap(std::max(1, size.Width), std::max(1, size.Height), PixelFormat24bppRGB);
    IQVCanvasPtr c = bmp->GetGraphics();
    // The 24 bit format has no alpha channel, so a fixed colour has to mark the background.
    c->Clear(kTransparent);
    if (host)
        host->DrawRoleImage(c, DragImageIndex(), 0, 1, false);
    FDragImages = bmp;
    FDragImageOK = true;
    return FDragImages;
}

bool TRoleDragObject::DropOnTreeNode(IQVRoleDropTree& tree, IQVTreeNode* node, TQVDropMode)
{
    TQV_Guest* target = node ? node->GetNodeGuest() : nullptr;
    if (FDraggedRoles.size() != 1 || !FDraggedGuestGroups.empty() || !target)
        return false;
    TQV_Guest* previous = nullptr;
    if (!ReleaseEditor(previous))
        return false;
    const int32_t id = FDraggedRoles.front()->GetRoleID();
    for (TQV_Guest* g : DropGuests(tree, target))
        g->SetRoleWithImageDefaulting(id);
    HostSetEModified(true);
    tree.Repaint();
    RebindEditor(previous);
    return true;
}

bool TRoleImageDragObject::DropOnTreeNode(IQVRoleDropTree& tree, IQVTreeNode* node)
{
    if (!FDraggedImage || !node)
        return false;
    const TGUID guid = FDraggedImage->imageguid();
    // A group is handled before the guest editor is involved, since no guest's own picture changes
    // here.
    if (TQV_GuestGroup* group = node->GetNodeGroup()) {
        group->SetImage(guid);
        if (IQVRESTModule* rest = GetRESTModule())
            rest->MarkModified(group);
        HostSetEModified(true);
        return true;
    }
    TQV_Guest* target = node->GetNodeGuest();
    if (!target)
        return false;
    TQV_Guest* previous = nullptr;
    if (!ReleaseEditor(previous))
        return false;
    {
        // The batch is optional because the guest's event may not be a TQV_Event. The inner block
        // ends it before the event is marked modified and the editor shows a guest again.
        std::optional<TGuestListBatch> batch;
        if (auto* ev = dynamic_cast<TQV_Event*>(target->GetEvent()))
            batch.emplace(ev->GetGuestList());
        for (TQV_Guest* g : DropGuests(tree, target)) {
            g->SetOwnImage(guid);
            if (IQVRESTModule* rest = GetRESTModule())
                rest->MarkModified(g);
        }
    }
    HostSetEModified(true);
    RebindEditor(previous);
    return true;
}

bool TRoleImageDragObject::DropOnRoleTreeNode(IQVRoleTreeNode* node)
{
    TQV_Role* role = node ? node->GetNodeRole() : nullptr;
    if (!FDraggedImage || !role)
        return false;
    IQVRoleHost* rh = GetRoleHost();
    // A role form that refuses leaves the role untouched; without a role host the picture is set
    // directly.
    if (rh && !rh->ReleaseRoleForm())
        return false;
    role->SetImage(FDraggedImage->imageguid());
    HostSetEModified(true);
    if (rh)
        rh->RebindRoleForm();
    return true;
}

} // namespace qv
