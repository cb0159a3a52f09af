/*
 * Keeps the tree of layout areas: who owns whom, how children change parents while lists are being
 * walked, and how borders and backgrounds reach the output driver. A filled child slot stands for
 * one counted reference, and the child finds its parent through a shared link cell, so slot and
 * link must change together. While FWalking is above zero, removal leaves null slots counted in
 * FHoles, which Compact closes when no walk runs. The drawing methods return early without a
 * renderer or driver.
 */
#include "layout/area.h"
#include "api/numbers.h"

#include <algorithm>

namespace qvt {

namespace {
// A code cut short reads as zeros: "R" followed by a single byte gives that much red and no green
// or blue.
uint8_t CodeByte(const std::string& code, size_t i) { return i < code.size() ? static_cast<uint8_t>(code[i]) : 0; }
}  // namespace

void SetLineColorFromCode(TPRTOutputDriver* driver, const std::string& code) {
    if (!driver) return;
    if (!code.empty() && code[0] == 'R')
        driver->SetLineColorRGB(CodeByte(code, 1), CodeByte(code, 2), CodeByte(code, 3));
    else if (!code.empty() && code[0] == 'G')
        driver->SetLineColorGray(CodeByte(code, 1));
    else
        driver->SetLineColorGray(0);
}

// Dropping from the front just advances FHead until the dead slots are as many as the live ones.
// With 10 slots, dropping 3 leaves FHead at 3 (3 < 7); dropping 2 more makes it 5, and the 5
// survivors move down to index 0. Iterators taken before the call may be stale, so go on from the
// returned one.
TPRTAreaSlots::iterator TPRTAreaSlots::erase(iterator first, iterator last) {
    const size_t from = static_cast<size_t>(first - FItems.data());
    const size_t to = static_cast<size_t>(last - FItems.data());
    if (from == to) return first;
    if (from == FHead) {
        FHead = to;
        // The dropped head is given back once it is as long as what is left: each slot is
        // moved at most once for every slot dropped before it.
        if (FHead == FItems.size()) {
            FItems.clear();
            FHead = 0;
        } else if (FHead >= FItems.size() - FHead) {
            FItems.erase(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(FHead));
            FHead = 0;
        }
        return begin();
    }
    const auto at = FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(from),
                                 FItems.begin() + static_cast<std::ptrdiff_t>(to));
    return FItems.data() + (at - FItems.begin());
}

TPRTArea::TPRTArea(TPRTArea* parent, TLayoutContext* document) : FDocument(document) {
    if (!parent) return;
    left = parent->left;
    // The sum is formed in 64 bits and clamped, as large or negative margins could leave the
    // 32-bit range.
    width = SaturateInt32(int64_t{parent->width} - parent->margins.left - parent->margins.right);
    alignment = parent->alignment;
    leftIndent = parent->leftIndent;
    firstLineIndent = parent->firstLineIndent;
    rightIndent = parent->rightIndent;
    lineSpacing = parent->lineSpacing;
    lineHeight = parent->lineHeight;
    autoFontSize = parent->autoFontSize;
    orientation = parent->orientation;
    direction = parent->direction;
    wrapOption = parent->wrapOption;
    renderType = parent->renderType;
    // The count of 1 that a new area starts with becomes the parent's reference. Without a parent
    // it stays with the creator, who must Release it.
    parent->AppendChild(this);
}

TPRTArea::~TPRTArea() {
    // Inside a destructor this call runs TPRTArea's own version, never an override. The children
    // go first, while the link they point to still exists.
    ReleaseChildren();
    if (TPRTArea* parent = Parent()) parent->Unlink(this);
    SetParent(nullptr);
    if (FOwnLink) {
        // A child still pointing here (none should) then sees no parent.
        FOwnLink->area = nullptr;
        if (--FOwnLink->refs == 0) delete FOwnLink;
        FOwnLink = nullptr;
    }
}

TPRTParentLink* TPRTArea::OwnLink() {
    // refs counts the area itself plus its linked children, so the cell starts at 1 and lives
    // until both sides have let go.
    if (!FOwnLink) FOwnLink = new TPRTParentLink{this, 1};
    return FOwnLink;
}

// Changes just the child's side: the caller must add or remove the slot in the parent's list.
// Setting the same parent again returns early and leaves the count alone.
void TPRTArea::SetParent(TPRTArea* parent) {
    TPRTParentLink* link = parent ? parent->OwnLink() : nullptr;
    if (link == FParentLink) return;
    if (link) ++link->refs;
    if (FParentLink && --FParentLink->refs == 0) delete FParentLink;
    FParentLink = link;
}

void TPRTArea::ReleaseChildren() {
    // A child's destruction unlinks it from this list: the walk goes by index over slots
    // that are nulled, never erased, while it runs.
    ++FWalking;
    for (size_t i = FChildren.size(); i-- > 0;) {
        if (i >= FChildren.size()) continue;
        TPRTArea* child = FChildren[i];
        if (!child) continue;
        FChildren[i] = nullptr;
        ++FHoles;
        ReleaseOne(child);
    }
    --FWalking;
    Compact();
}

// Gives up the parent's reference, whose slot the caller has already nulled. A child with count 1
// is deleted; one with count 2 lives on with count 1 and no parent.
void TPRTArea::ReleaseOne(TPRTArea* child) {
    if (child->FRefCount - 1 < 1) {
        child->SetParent(nullptr);  // its slot is already gone
        child->FRefCount = 0;
        delete child;
        return;
    }
    --child->FRefCount;
    // Held elsewhere: it must never reach back into a parent that may be gone.
    child->SetParent(nullptr);
}

void TPRTArea::Release() {
    if (--FRefCount < 1) delete this;
}

// Takes over a reference the caller holds, without AddRef. The child must not stand in another
// list, or two slots would share one reference.
void TPRTArea::AppendChild(TPRTArea* child) {
    if (FWalking == 0) Compact();
    FChildren.push_back(child);
    child->SetParent(this);
}

void TPRTArea::PrependChild(TPRTArea* child) {
    if (FWalking == 0) Compact();
    FChildren.push_front(child);
    child->SetParent(this);
}

void TPRTArea::Compact() {
    // Only when a slot was nulled: appending many children stays linear.
    if (FWalking > 0 || FHoles == 0) return;
    if (static_cast<size_t>(FHoles) >= FChildren.size()) {
        FChildren = TPRTAreaSlots();  // all released: nothing to keep
        FHoles = 0;
        return;
    }
    FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), nullptr), FChildren.end());
    FHoles = 0;
}

// Holes are not counted: in the slots A, null, B the index of B is 1. A child that is not found
// gives the number of live children.
size_t TPRTArea::LiveIndexOf(const TPRTArea* child) const {
    size_t index = 0;
    for (const TPRTArea* c : FChildren) {
        if (c == child) return index;
        if (c) ++index;
    }
    return index;
}

void TPRTArea::Unlink(TPRTArea* child) {
    // From the back: a part just made and moved on is the last child.
    auto it = std::find(FChildren.rbegin(), FChildren.rend(), child);
    if (it == FChildren.rend()) return;
    if (FWalking > 0) {
        *it = nullptr;
        ++FHoles;
    } else {
        // A reverse iterator refers to the element before its base(), so one more step is needed
        // for the forward iterator to land on the child itself.
        FChildren.erase(std::next(it).base());
    }
}

// The copy stays valid while children are moved or detached, but it holds no references: a child
// destroyed during the caller's loop leaves a dangling pointer.
std::vector<TPRTArea*> TPRTArea::Children() const {
    std::vector<TPRTArea*> live;
    live.reserve(FChildren.size());
    for (TPRTArea* c : FChildren)
        if (c) live.push_back(c);
    return live;
}

TPRTArea* TPRTArea::LastChild() const {
    for (size_t i = FChildren.size(); i-- > 0;)
        if (FChildren[i]) return FChildren[i];
    return nullptr;
}

int32_t TPRTArea::ChildCount() const {
    return static_cast<int32_t>(std::count_if(FChildren.begin(), FChildren.end(), [](TPRTArea* c) { return c; }));
}

void TPRTArea::Detach() {
    // The slot goes before the link, since Parent() finds nothing once the link is cleared. The
    // reference count does not change.
    if (TPRTArea* parent = Parent()) parent->Unlink(this);
    SetParent(nullptr);
}

void TPRTArea::MoveTo(TPRTArea* newParent) {
    Detach();
    if (newParent) newParent->AppendChild(this);
}

void TPRTArea::MoveChildrenFrom(size_t first, TPRTArea* into) {
    if (!into || into == this) return;
    if (FWalking > 0 || into->FWalking > 0) {
        // A walk holds slots in place: one by one.
        const std::vector<TPRTArea*> live = Children();
        for (size_t i = first; i < live.size(); ++i) live[i]->MoveTo(into);
        return;
    }
    // With the holes closed in both lists, `first` is a plain slot index, no null is dereferenced
    // below, and FHoles is zero on both sides, so the swap can leave it out.
    Compact();
    into->Compact();
    if (first >= FChildren.size()) return;
    const auto head = static_cast<std::ptrdiff_t>(first);
    if (into->FChildren.empty() && first < FChildren.size() - first) {
        // The list goes over whole with its parent link, and the shorter head comes back:
        // cutting a long paragraph page by page costs each page, not the rest each time.
        into->FChildren.swap(FChildren);
        // The links travel with the lists, so rewriting `area` in the two cells reparents the
        // children at once. With 100 children and `first` 2, just the 2 head children are then
        // handed back, instead of 98 being moved.
        std::swap(FOwnLink, into->FOwnLink);
        if (FOwnLink) FOwnLink->area = this;
        if (into->FOwnLink) into->FOwnLink->area = into;
        for (std::ptrdiff_t i = 0; i < head; ++i) {
            TPRTArea* child = into->FChildren[static_cast<size_t>(i)];
            child->SetParent(this);
            FChildren.push_back(child);
        }
        into->FChildren.erase(into->FChildren.begin(), into->FChildren.begin() + head);
        return;
    }
    for (size_t i = first; i < FChildren.size(); ++i) {
        FChildren[i]->SetParent(into);
        into->FChildren.push_back(FChildren[i]);
    }
    FChildren.erase(FChildren.begin() + head, FChildren.end());
}

void TPRTArea::InsertChildAfter(TPRTArea* child, TPRTArea* after) {
    child->Detach();
    if (FWalking == 0) Compact();
    auto it = std::find(FChildren.begin(), FChildren.end(), after);
    // A null `after` could match a hole left during a walk, so it is tested apart and means the
    // end of the list.
    if (it == FChildren.end() || !after)
        FChildren.push_back(child);
    else
        FChildren.insert(it + 1, child);
    child->SetParent(this);
}

bool TPRTArea::ResizeToHeight(int32_t newHeight) {
    bool changed = false;
    ++FWalking;
    // The recursive call stands left of ||, so each child is resized even when an earlier one has
    // already reported a change. A height of 1000 with margins of 50 and 30 reaches the children
    // as 920.
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (TPRTArea* c = FChildren[i]) changed = c->ResizeToHeight(newHeight - margins.top - margins.bottom) || changed;
    --FWalking;
    return changed;
}

void TPRTArea::RenderBordersAt(TPRTRenderer* renderer, int32_t x, int32_t y) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    const TIntRect& b = borderWidths;
    const int32_t w = width, h = height;
    // Four equal widths in one colour are drawn as a single rectangle. Otherwise each side is
    // drawn by itself, and a side of width zero is skipped.
    if (b.left > 0 && b.top == b.left && b.right == b.left && b.bottom == b.left && borderColors.AllSidesEqual()) {
        SetLineColorFromCode(driver, borderColors.left);
        renderer->DrawRect(x, y, w, h, b.left);
    } else {
        if (b.left > 0) {
            SetLineColorFromCode(driver, borderColors.left);
            renderer->DrawLine(x, y, x, y + h, b.left);
        }
        if (b.top > 0) {
            SetLineColorFromCode(driver, borderColors.top);
            renderer->DrawLine(x, y, x + w, y, b.top);
        }
        if (b.right > 0) {
            SetLineColorFromCode(driver, borderColors.right);
            renderer->DrawLine(x + w, y, x + w, y + h, b.right);
        }
        if (b.bottom > 0) {
            SetLineColorFromCode(driver, borderColors.bottom);
            const int32_t yb = SaturateInt32(int64_t{y} + h);
            renderer->DrawLine(x, yb, SaturateInt32(int64_t{x} + w), yb, b.bottom);
        }
    }
    // The line colour is driver state that outlasts this call, so it goes back to black for
    // whatever is drawn next.
    driver->SetLineColorGray(0);
}

void TPRTArea::RenderDebugFrame(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    // View-only mode must be switched off again below, or later drawing would inherit it.
    driver->SetViewOnly(1);
    driver->SetLineColorRGB(128, 128, 128);
    renderer->DrawRect(left, top, width, height, 100);
    driver->SetLineColorGray(0);
    driver->SetViewOnly(0);
}

void TPRTArea::RenderBackground(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    // Copies: the image draw may call the host, which may change or free what this area
    // refers to through the document.
    const int32_t x = left, y = top, w = width, h = height;
    const std::string fill = backgroundColor;
    // Unlike the line colour, which falls back to black, an unknown code here means no fill.
    if (!fill.empty() && (fill[0] == 'R' || fill[0] == 'G')) {
        if (fill[0] == 'R')
            driver->SetFillColorRGB(CodeByte(fill, 1), CodeByte(fill, 2), CodeByte(fill, 3));
        else
            driver->SetFillColorGray(CodeByte(fill, 1));
        renderer->FillRect(x, y, w, h);
    }
    if (!backgroundImage.imageName.isEmpty()) {
        const TAreaInfo image = backgroundImage;
        TLayoutContext* document = FDocument;
        const bool notPrinted = image.flag == 1;
        // The setting covers this one image and is undone right after the draw.
        if (notPrinted) driver->SetNoImageLoad(1);
        driver->DrawImage(x, y, w, h, image.partition, image.language, image.imageName, 2, 0);
        if (document) document->AddImageReference(image.imageName, image.language, image.partition);
        if (notPrinted) driver->SetNoImageLoad(0);
    }
    const TAreaFrame frame = backgroundFill;
    if (frame.fillStyle == 2 && !frame.hatchLineColor.empty()) {
        if (frame.hatchLineColor[0] == 'R' || frame.hatchLineColor[0] == 'G')
            SetLineColorFromCode(driver, frame.hatchLineColor);
        if (frame.hatchLineWidth >= 1 && frame.hatchLineSpacing >= 1) {
            // The spacing of at least 1 makes the loop end, and the 64-bit counter cannot overflow
            // near the largest coordinate. With y 100, height 50 and spacing 20 the lines lie at
            // 100, 120 and 140.
            for (int64_t ly = y; ly < int64_t{y} + h; ly += frame.hatchLineSpacing)
                renderer->DrawLine(x, static_cast<int32_t>(ly), x + w, static_cast<int32_t>(ly), frame.hatchLineWidth);
        }
    }
}

void ReleaseAreaList(std::vector<TPRTArea*>& areas) {
    // The caller's list is empty before the first Release, so code run by a destructor cannot meet
    // a half-released list.
    std::vector<TPRTArea*> taken;
    taken.swap(areas);
    for (size_t i = taken.size(); i-- > 0;)
        if (taken[i]) taken[i]->Release();
}

}  // namespace qvt
