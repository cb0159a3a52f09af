/*
 * Carries the guests of one drag from the grab to the drop. Guests are collected from a view or a
 * tree node, and the same list then feeds the cursor choice, the picture under the mouse and the
 * drop on a guest tree. A drop moves the nodes in the tree and its twin first and then sets the
 * guests' groups. The picture is built on demand and kept until the list or the escort flag
 * changes, which is why the code that changes either one clears FDragImageOK.
 */
#include "model/guestdrag.h"

#include "drawing/graphics.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/guestviews.h"
#include "model/seats.h"
#include "model/tables.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace qv {

namespace {
// Limits of the picture for several guests: the rows that set its height, and the pixels a name
// may take before it is trimmed.
constexpr int32_t kMaxRows = 5, kMaxNameWidth = 200;
} // namespace

TGuestDragObject::TGuestDragObject(TQV_Guest* draggedguest) { AddGuest(draggedguest); }

// A null guest gives a payload with an empty list, as AddGuest ignores null. The offsets then keep
// their default of zero.
std::shared_ptr<TGuestDragObject> TGuestDragObject::CreateWithHotSpot(TQV_Guest* draggedguest, int32_t x, int32_t y)
{
    auto d = std::make_shared<TGuestDragObject>(draggedguest);
    d->FX = x;
    d->FY = y;
    if (TQV_Seat* seat = draggedguest ? draggedguest->GetSeat() : nullptr) {
        const TQVPoint tl = seat->GetTopLeft();
        d->FOffsetX = tl.X;
        d->FOffsety = tl.Y;
    }
    return d;
}

// Adds without looking for duplicates; moveGuestNodes filters repeated nodes itself.
void TGuestDragObject::AddGuest(TQV_Guest* guest)
{
    if (!guest)
        return;
    FDraggedGuests.push_back(guest);
    FDragImageOK = false;
}

void TGuestDragObject::AddGuestTreeNode(IQVGuestTreeView* sourceTree, IQVTreeNode* node)
{
    (void)sourceTree;
    if (node)
        AddGuest(node->GetNodeGuest());
}

// A null node, a node without a seat and an empty seat all end up adding nothing.
void TGuestDragObject::AddSeatTreeNode(IQVTreeNode* node)
{
    if (TQV_Seat* seat = node ? node->GetNodeSeat() : nullptr)
        AddGuest(seat->GetGuest());
}

namespace {

// The drop target by what it shows, so that the twin tree's node is found, and
// nodes are found again after a tree rebuilt itself on a group change.
struct DropTarget {
    // At most one of the two is set by DropOnTreeNode. Both null stands for the empty area, for
    // which In() returns nullptr.
    TQV_Guest* Guest = nullptr;
    TQV_GuestGroup* Group = nullptr;
    IQVTreeNode* In(IQVGuestTreeView* tree) const
    {
        return Group ? tree->FindGroupNode(Group) : Guest ? tree->FindGuestNode(Guest) : nullptr;
    }
};

// Moves one node within one tree. A guest or target that this tree does not show leaves the tree
// as it is, which matters for the twin, where either may be absent. With no target at all the node
// is attached without a reference node.
void moveGuestNode(IQVGuestTreeView* tree, TQV_Guest* guest, const DropTarget& target, TQVNodeAttachMode attach)
{
    if (!tree)
        return;
    IQVTreeNode* n = tree->FindGuestNode(guest);
    if (!n)
        return;
    if (target.Group) {
        if (IQVTreeNode* t = target.In(tree))
            tree->MoveNode(n, t, TQVNodeAttachMode::naAddChildFirst);
    } else if (target.Guest) {
        if (IQVTreeNode* t = target.In(tree))
            tree->MoveNode(n, t, attach);
    } else {
        tree->MoveNode(n, nullptr, TQVNodeAttachMode::naAdd);
    }
}

// The guests' nodes moved together, in the guests' order: one by one, each move would
// shift the rows after it.
void moveGuestNodes(IQVGuestTreeView* tree, const std::vector<TQV_Guest*>& guests, const DropTarget& target,
                    TQVNodeAttachMode attach)
{
    IQVTreeNode* t = tree ? target.In(tree) : nullptr;
    if (!t)
        return;
    std::vector<IQVTreeNode*> nodes;
    nodes.reserve(guests.size());
    // A guest listed twice, or two guests found at the same node, must not put that node into the
    // move twice.
    std::unordered_set<const IQVTreeNode*> seen;
    for (TQV_Guest* g : guests)
        if (IQVTreeNode* n = tree->FindGuestNode(g); n && seen.insert(n).second)
            nodes.push_back(n);
    if (!nodes.empty())
        tree->MoveNodes(nodes, t, target.Group ? TQVNodeAttachMode::naAddChildFirst : attach);
}

} // namespace

void TGuestDragObject::DropOnTreeNode(IQVGuestTreeView* treeview, IQVTreeNode* node, TQVDropMode mode)
{
    if (!treeview)
        return;
    // Any mode other than dmAbove places the guests after the target guest. For a group target
    // this value is not used: the nodes become its first children.
    const TQVNodeAttachMode attach =
        mode == TQVDropMode::dmAbove ? TQVNodeAttachMode::naInsert : TQVNodeAttachMode::naInsertAfter;
    DropTarget target;
    if (node) {
        // A group takes precedence, so a node that reports both counts as the group.
        target.Group = node->GetNodeGroup();
        target.Guest = target.Group ? nullptr : node->GetNodeGuest();
        if (!target.Group && !target.Guest)
            return; // a node the model does not know
    }
    IQVEventHost* h = GetEventHost();
    // The guest open in the editor has to be let go before anything moves. If the host refuses,
    // the drop ends here with trees and groups unchanged.
    TQV_Guest* held = h ? h->GetEditorGuest() : nullptr;
    if (held && !h->ReleaseEditorGuest(!h->EditorFormEnabled()))
        return;
    IQVGuestTreeView* twin = GetOtherGuestTreeView(treeview);

    // The group comes from the target: the group itself, or the one the target guest belongs to.
    // For a target guest without a group, or the empty area, the GUID keeps its default value.
    auto joinGroup = [&](TQV_Guest* g) {
        TGUID group{};
        if (target.Group)
            group = target.Group->GetGUID();
        else if (target.Guest && target.Guest->GetGroup())
            group = target.Guest->GetGroup()->GetGUID();
        g->SetGroupByGUID(group);
    };
    // A copy: a guest freed by a listener during the drop leaves FDraggedGuests.
    const std::vector<TQV_Guest*> guests = FDraggedGuests;
    if (guests.size() == 1) {
        // Onto itself it stays.
        if (TQV_Guest* g = guests.front(); g != target.Guest) {
            moveGuestNode(treeview, g, target, attach);
            moveGuestNode(twin, g, target, attach);
            joinGroup(g);
        }
    } else if (node) {
        std::vector<TQV_Guest*> moving;
        moving.reserve(guests.size());
        // The target guest may be among the dragged ones. It stays where it is, as the others are
        // placed relative to it.
        for (TQV_Guest* g : guests)
            if (g != target.Guest)
                moving.push_back(g);
        moveGuestNodes(treeview, moving, target, attach);
        moveGuestNodes(twin, moving, target, attach);
        // Still dragged: looked up in a set made again only when a guest was freed.
        std::unordered_set<const TQV_Guest*> left;
        size_t known = 0;
        for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
            // Equal sizes mean nobody was freed, so no lookup is needed. With three guests dragged
            // and one freed, 2 differs from 3 and the set is built, then reused while the size
            // stays 2. If all are freed, known is equal to the size only when the set holds nobody
            // usable, and every remaining guest is skipped.
            if (FDraggedGuests.size() != guests.size()) {
                if (known != FDraggedGuests.size()) {
                    left = std::unordered_set<const TQV_Guest*>(FDraggedGuests.begin(), FDraggedGuests.end());
                    known = FDraggedGuests.size();
                }
                if (!left.contains(*it))
                    continue;
            }
            joinGroup(*it);
        }
    }
    // Puts the guest released above back into the editor, now that its node and group are settled.
    if (held)
        h->ShowEditorGuest(held);
}

// Only compares the pointer, so the guest is not accessed here. Every entry equal to it is
// removed.
void TGuestDragObject::GuestFreed(const TQV_Guest* guest)
{
    const auto before = FDraggedGuests.size();
    std::erase(FDraggedGuests, guest);
    if (FDraggedGuests.size() != before)
        FDragImageOK = false;
}

void TGuestDragObject::SetDragEscort(bool value)
{
    if (value == FDragEscort)
        return;
    FDragEscort = value;
    FDragImageOK = false;
}

TGuestDragCursor TGuestDragObject::GetDragCursor(bool accepted, bool overRoomView, TQV_Object* objectUnderPoint) const
{
    if (!accepted)
        return TGuestDragCursor::gcNoDrop;
    if (!overRoomView)
        return TGuestDragCursor::gcDefault;
    // A null object fails both casts, so an accepted drop on the bare room shows gcUnseat.
    if (dynamic_cast<TQV_Seat*>(objectUnderPoint) || dynamic_cast<TQV_Table*>(objectUnderPoint))
        return TGuestDragCursor::gcSeat;
    return TGuestDragCursor::gcUnseat;
}

IQVBitmapPtr TGuestDragObject::GetDragImage()
{
    // The flag, not the pointer, marks the picture as current: an empty list gives a null image,
    // and that result is kept too.
    if (!FDragImageOK) {
        FImage = buildImage();
        FDragImageOK = true;
    }
    return FImage;
}

// Has three layouts: a guest with escort, a single guest, and a list of several guests. Getguest()
// returns null for several guests, which leads to the last one.
IQVBitmapPtr TGuestDragObject::buildImage()
{
    if (FDraggedGuests.empty())
        return nullptr;
    IQVGraphicsFactoryPtr f = GetGraphicsFactory();
    IQVFontPtr font = f->CreateFont("Arial", 12, FontStyle::Italic, TQVGraphicsUnit::qvGuPixel);
    // This one-pixel bitmap exists only to measure text, since the size of the real picture
    // depends on the result.
    IQVCanvasPtr measure = f->CreateBitmap(1, 1, PixelFormat24bppRGB)->GetGraphics();
    auto textSize = [&](const std::string& s) { return measure->MeasureString(s, font, TQVPointF{0, 0}, nullptr); };
    IQVEventHost* host = GetEventHost();
    const TQVSize role = host ? host->GetRoleImageSize() : TQVSize{30, 30};
    const int32_t w = role.Width, h = role.Height;
    IQVBrushPtr black = f->CreateSolidBrush(0xFF000000);

    // Sides are kept at one pixel or more, and the background is filled with the colour that is
    // treated as transparent.
    auto make = [&](int32_t bw, int32_t bh) {
        IQVBitmapPtr bmp = f->CreateBitmap(std::max(1, bw), std::max(1, bh), PixelFormat24bppRGB);
        IQVCanvasPtr c = bmp->GetGraphics();
        c->Clear(kTransparent);
        return std::pair{bmp, c};
    };
    TQV_Guest* g = Getguest();
    // Without an escort, the flag has no effect and the single layout below is used.
    TQV_Guest* escort = g && FDragEscort ? g->GetEscort() : nullptr;
    if (g && escort) {
        const std::string l1 = g->GetGuestName(), l2 = "& " + escort->GetGuestName();
        const TQVRectF m1 = textSize(l1), m2 = textSize(l2);
        const int32_t t = int32_t(std::ceil(std::max(m1.Width, m2.Width)));
        auto [bmp, c] = make(std::max(t, w), int32_t(std::ceil(m1.Height + m2.Height)) + h);
        // Centres both pictures and the 10 pixel gap over the text. With a text width of 100 and
        // pictures 30 wide, x0 is (100 - 70) / 2 = 15, the "&" starts at 45 and the escort's
        // picture at 55.
        const int32_t x0 = (t - (2 * w + 10)) / 2;
        g->DrawImage(c, x0, 0);
        escort->DrawImage(c, x0 + w + 10, 0);
        c->DrawString("&", f->CreateFont("Arial", 12, 0, TQVGraphicsUnit::qvGuPixel),
                      TQVPointF{float(x0 + w), 10.f}, black);
        c->DrawString(l1, font, TQVPointF{0, float(h)}, black);
        c->DrawString(l2, font, TQVPointF{0, float(h) + m1.Height}, black);
        return bmp;
    }
    if (g) {
        const std::string name = g->GetGuestName();
        const TQVRectF m = textSize(name);
        const int32_t tw = int32_t(std::ceil(m.Width));
        auto [bmp, c] = make(std::max(tw, w), int32_t(std::ceil(m.Height)) + h);
        // Centres the picture over the name: a name 80 wide and a picture 30 wide give an offset
        // of 25.
        g->DrawImage(c, (std::max(tw, w) - w) / 2, 0);
        c->DrawString(name, font, TQVPointF{0, float(h)}, black);
        return bmp;
    }
    float widest = 0;
    for (TQV_Guest* guest : FDraggedGuests)
        widest = std::max(widest, textSize(guest->GetGuestName()).Width);
    // Longer names are cut to this width and end in an ellipsis through the format set below.
    const int32_t nameWidth = std::min(kMaxNameWidth, int32_t(std::ceil(widest)));
    const int32_t rows = std::min<int32_t>(kMaxRows, int32_t(FDraggedGuests.size()));
    auto [bmp, c] = make(nameWidth + 30, 30 * rows);
    IQVStringFormatPtr fmt = f->CreateStringFormat(0);
    fmt->SetTrimming(TQVStringTrimming::qvStEllipsisCharacter);
    for (int32_t i = int32_t(FDraggedGuests.size()) - 1; i >= 0; --i) {
        // Rows are 32 apart while the bitmap has 30 per row. Seven guests give 5 rows and a height
        // of 150: index 4 starts at 128 and is drawn, index 5 would start at 160 and is skipped.
        if (32 * i >= 30 * rows)
            continue; // below the picture
        FDraggedGuests[size_t(i)]->DrawImage(c, 0, 32 * i);
        c->DrawString(FDraggedGuests[size_t(i)]->GetGuestName(), font,
                      TQVRectF::Create(32, float(32 * i + 8), float(nameWidth), 20), fmt, black);
    }
    return bmp;
}

} // namespace qv
