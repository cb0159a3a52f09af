/*
 * Keeps a card layout as a tree of rectangles in which each parent owns its children and each
 * child holds a plain pointer back. Positions are relative to the parent, so drawing, hit testing
 * and template output add up offsets or compose transforms on the way down from the canvas at the
 * root. List order is stacking order: later children are drawn later and are tried first when
 * looking for the object under a point. InsertChild and RemoveChild are the usual way to change
 * the tree, as they keep the back pointer right and mark the registered designer as modified.
 * Grouping, ungrouping and restacking are built on moving or copying objects between child lists.
 */
#include "cards/cardobjs.h"
#include "core/texts.h"
#include "cards/carddrag.h"

#include "core/colors.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/rects.h"
#include "core/xmlescape.h"
#include "drawing/graphics.h"
#include "model/eventhost.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

namespace {

// Both globals are plain pointers that are stored and handed out but not owned here; whoever
// registers an object must reset the pointer before that object goes away.
ICardDesigner* g_designer = nullptr;
TQV_CardFormats* g_mainFormats = nullptr;

void DesignerModified()
{
    // With no designer registered, tree changes go through without any notification.
    if (g_designer)
        g_designer->SetEModified(true);
}

// Nearest integer, ties to even (the rounding of the stored angles).
int32_t RoundEven(double v)
{
    // Relies on the default floating-point rounding mode, under which 2.5 gives 2 and 3.5 gives 4.
    return int32_t(std::nearbyint(v));
}

// The value is written as it is, so it must already be fit for a quoted attribute. The trailing
// space separates it from the next attribute.
void WriteAttr(std::ostream& f, const char* name, const std::string& value)
{
    f << name << "=\"" << value << "\" ";
}

} // namespace

void SetCardDesigner(ICardDesigner* designer)
{
    g_designer = designer;
}
ICardDesigner* GetCardDesigner()
{
    return g_designer;
}
void SetMainCardFormats(TQV_CardFormats* formats)
{
    g_mainFormats = formats;
}
TQV_CardFormats* GetMainCardFormats()
{
    return g_mainFormats;
}

bool TCardNameLess::operator()(const std::string& a, const std::string& b) const
{
    return LessAsciiNoCase(a, b);
}

void WriteCardObjectListXML(const TQV_CardObjectList& list, std::ostream& file)
{
    for (const TQV_CardObject* o : list)
        o->WriteXML(file);
}

// ---- TQV_CardObject -----------------------------------------------------------------

TQV_CardObject::TQV_CardObject(TCardObjectType aTyp, TQV_CardObject* aParent, const TQVRectF& aRect)
    : FObjType(aTyp), FRect(aRect), FRotCenter{aRect.Width / 2, aRect.Height / 2}, FParent(aParent)
{
}

TQV_CardObject::~TQV_CardObject()
{
    // Runs first, while the children and the parent pointer are still in place.
    TCardGroupDragObject::CardObjectFreed(this);
    FImage.reset();
    // Children go from the last to the first.
    while (!FChildren.empty()) {
        // The child leaves the list and loses its parent pointer before it is destroyed, so its
        // destructor can't reach back into this half-destroyed object.
        TQV_CardObjectPtr c = std::move(FChildren.back());
        FChildren.pop_back();
        c->FParent = nullptr;
        c.reset();
    }
}

TQV_CardObject* TQV_CardObject::AddChild(TQV_CardObjectPtr child)
{
    return InsertChild(FChildren.size(), std::move(child));
}

// Takes ownership; the returned pointer stays valid as long as the child lives. The child must not
// be null, because it is dereferenced at once.
TQV_CardObject* TQV_CardObject::InsertChild(size_t index, TQV_CardObjectPtr child)
{
    TQV_CardObject* c = child.get();
    c->FParent = this;
    // An index past the end is clamped, so inserting at 9 into a list of 2 appends.
    FChildren.insert(FChildren.begin() + std::ptrdiff_t(std::min(index, FChildren.size())), std::move(child));
    TreeChange();
    return c;
}

// Hands ownership back to the caller, so ignoring the result destroys the child. An object that is
// not a direct child gives null and leaves the tree alone.
TQV_CardObjectPtr TQV_CardObject::RemoveChild(TQV_CardObject* child)
{
    const int32_t i = IndexOfChild(child);
    if (i < 0)
        return nullptr;
    TQV_CardObjectPtr out = std::move(FChildren[size_t(i)]);
    FChildren.erase(FChildren.begin() + i);
    TreeChange();
    out->FParent = nullptr;
    return out;
}

void TQV_CardObject::TreeChange()
{
    DesignerModified();
}

TQV_CardObject* TQV_CardObject::GetChild(int32_t i) const
{
    return i >= 0 && size_t(i) < FChildren.size() ? FChildren[size_t(i)].get() : nullptr;
}
TQV_CardObject* TQV_CardObject::GetFirstChild() const
{
    return FChildren.empty() ? nullptr : FChildren.front().get();
}
TQV_CardObject* TQV_CardObject::GetLastChild() const
{
    return FChildren.empty() ? nullptr : FChildren.back().get();
}
int32_t TQV_CardObject::IndexOfChild(const TQV_CardObject* obj) const
{
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i].get() == obj)
            return int32_t(i);
    return -1;
}
TQV_CardObject* TQV_CardObject::GetNextChild(const TQV_CardObject* obj) const
{
    const int32_t i = IndexOfChild(obj);
    // Without the test for -1, an object that is not a child would yield child 0 as its successor.
    return i < 0 ? nullptr : GetChild(i + 1);
}
TQV_CardObject* TQV_CardObject::GetPreviousChild(const TQV_CardObject* obj) const
{
    const int32_t i = IndexOfChild(obj);
    // Covers both the first child and an object not in the list, since neither has a predecessor.
    return i <= 0 ? nullptr : GetChild(i - 1);
}

// Climbs to the root, starting with this object, so a canvas returns itself. The answer is null
// when the root is not a canvas, as for an object already taken out of its tree.
TQV_CardCanvas* TQV_CardObject::GetParentGroup()
{
    TQV_CardObject* o = this;
    while (o->FParent)
        o = o->FParent;
    return dynamic_cast<TQV_CardCanvas*>(o);
}

// Sums the offsets of this object and its ancestors and ignores rotation; GetTransform is the one
// that takes angles into account.
TQVPointF TQV_CardObject::GetETopLeft() const
{
    TQVPointF p{FRect.X, FRect.Y};
    for (const TQV_CardObject* a = FParent; a; a = a->FParent) {
        p.X += a->FRect.X;
        p.Y += a->FRect.Y;
    }
    return p;
}

void TQV_CardObject::SetSelected(bool b)
{
    if (b)
        FState.Include(TObjectState::osSelected);
    else
        FState.Exclude(TObjectState::osSelected);
}

int32_t TQV_CardObject::GetAngle() const
{
    return RoundEven(FRotationAngle);
}

// Brings values from -360 upward into 0 to 359: -30 becomes 330, 360 becomes 0 and 725 becomes 5.
// Only one turn is added to a negative value, so callers must not go below -360.
void TQV_CardObject::SetAngle(int32_t v)
{
    if (v < 0)
        v += 360;
    if (v >= 360)
        v %= 360;
    FRotationAngle = float(v);
}

// Gives the upright box around the rotated rectangle, in the parent's coordinates. A 40 by 20
// object at (0, 0) turned by 90 degrees about its centre (20, 10) gives X 10, Y -10, width 20,
// height 40.
TQVRectF TQV_CardObject::CalcBoundingRect() const
{
    if (FRotationAngle == 0)
        return FRect;
    TQVAffine m;
    m.RotateAt(FRotationAngle, FRect.X + FRect.Width / 2, FRect.Y + FRect.Height / 2);
    // Starting from opposite infinities lets the first corner set all four limits, even when its
    // coordinates are negative.
    double minx = std::numeric_limits<double>::infinity(), miny = minx, maxx = -minx, maxy = -minx;
    const double xs[4] = {FRect.X, FRect.X + FRect.Width, FRect.X + FRect.Width, FRect.X};
    const double ys[4] = {FRect.Y, FRect.Y, FRect.Y + FRect.Height, FRect.Y + FRect.Height};
    for (int i = 0; i < 4; ++i) {
        double x, y;
        m.Map(xs[i], ys[i], x, y);
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    }
    return {float(minx), float(miny), float(maxx - minx), float(maxy - miny)};
}

void TQV_CardObject::ReleaseImageCache()
{
    FImage.reset();
    for (auto& c : FChildren)
        c->ReleaseImageCache();
}

// Maps local coordinates, with (0, 0) at this object's top left corner, to those outside the root,
// including each ancestor's rotation about its own centre.
void TQV_CardObject::GetTransform(TQVAffine& transform) const
{
    // The parent's transform acts last: compose from this object up to the root.
    TQVAffine own;
    own.Translate(FRect.X, FRect.Y);
    if (FRotationAngle != 0)
        own.RotateAt(FRotationAngle, FRect.Width / 2, FRect.Height / 2);
    if (FParent) {
        TQVAffine parent;
        FParent->GetTransform(parent);
        parent.Prepend(own);
        transform = parent;
    } else {
        transform = own;
    }
}

TQVRectF TQV_CardObject::GetObjectRect() const
{
    TQVRectF r = FRect;
    if (FParent) {
        const TQVPointF p = FParent->GetETopLeft();
        r.X += p.X;
        r.Y += p.Y;
    }
    return r;
}

void TQV_CardObject::MoveRelative(float dx, float dy)
{
    // Only the low side is limited: an object at X 3 moved by -5 stops at 0. The limit is the
    // parent's origin, as FRect is relative to the parent.
    FRect.X = std::max(0.0f, FRect.X + dx);
    FRect.Y = std::max(0.0f, FRect.Y + dy);
}

// Turns a rectangle dragged past its opposite edge back into one with positive size and returns
// the handle now under the pointer. With X 10 and width -4 it becomes X 6 and width 4, and the
// left top handle becomes the right top one. If both sizes are negative the two switches run in
// turn, so left top ends as right bottom.
THitTestRegion TQV_CardObject::NormalizeRect(THitTestRegion h)
{
    if (FRect.Width < 0) {
        FRect.X += FRect.Width;
        FRect.Width = -FRect.Width;
        switch (h) {
        case htLTHandle: h = htRTHandle; break;
        case htRTHandle: h = htLTHandle; break;
        case htRBHandle: h = htLBHandle; break;
        case htLBHandle: h = htRBHandle; break;
        case htLHandle: h = htRHandle; break;
        case htRHandle: h = htLHandle; break;
        default: break;
        }
    }
    if (FRect.Height < 0) {
        FRect.Y += FRect.Height;
        FRect.Height = -FRect.Height;
        switch (h) {
        case htLTHandle: h = htLBHandle; break;
        case htLBHandle: h = htLTHandle; break;
        case htRTHandle: h = htRBHandle; break;
        case htRBHandle: h = htRTHandle; break;
        case htTHandle: h = htBHandle; break;
        case htBHandle: h = htTHandle; break;
        default: break;
        }
    }
    return h;
}

// Handles are tried before the area, so a point near an edge counts as a resize and not as a move.
// On a miss, objpt and hitrgn keep their old values.
bool TQV_CardObject::HitTest(const TQVPointF& testpt, TQVPointF& objpt, THitTestRegion& hitrgn) const
{
    TQVAffine m;
    GetTransform(m);
    const float w = FRect.Width, h = FRect.Height;
    const struct {
        float x, y;
        THitTestRegion r;
    } handles[8] = {{0, 0, htLTHandle},     {w, 0, htRTHandle},     {w, h, htRBHandle},
                    {0, h, htLBHandle},     {w / 2, 0, htTHandle},  {w, h / 2, htRHandle},
                    {w / 2, h, htBHandle},  {0, h / 2, htLHandle}};
    for (const auto& hd : handles) {
        TQVAffine hm = m;
        // Centres a 2 by 2 box on the handle. It is set up in local coordinates, so the box turns
        // with the object.
        hm.Translate(hd.x - 1, hd.y - 1);
        if (MappedRectContains(hm, 0, 0, 2, 2, testpt.X, testpt.Y)) {
            // A handle hit reports the exact position of the handle, whereas an area hit reports
            // the tested point itself.
            objpt = m.Map(TQVPointF{hd.x, hd.y});
            hitrgn = hd.r;
            return true;
        }
    }
    if (MappedRectContains(m, 0, 0, w, h, testpt.X, testpt.Y)) {
        objpt = testpt;
        hitrgn = htObjArea;
        return true;
    }
    return false;
}

namespace {

// Adds one object's placement to gt. The steps act on a point from last to first: move the centre
// to the origin, rotate, move it back, then shift by the object's position.
TQVAffine ObjectMatrix(const TQVAffine& gt, const TQV_CardObject& o)
{
    TQVAffine m = gt;
    m.Translate(o.FRect.X, o.FRect.Y);
    m.Translate(o.FRect.Width / 2, o.FRect.Height / 2);
    m.Rotate(o.FRotationAngle);
    m.Translate(-o.FRect.Width / 2, -o.FRect.Height / 2);
    return m;
}

} // namespace

TQV_CardObject* TQV_CardObject::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected,
                                            bool bSearchInGroups, int32_t& hitarea)
{
    const TQVAffine m = ObjectMatrix(gt, *this);
    if (!MappedRectContains(m, 0, 0, FRect.Width, FRect.Height, pt.X, pt.Y))
        return nullptr;
    const bool isGroup = dynamic_cast<TQV_CardObjectGroup*>(this) != nullptr;
    // Unless bSearchInGroups is set, a group is treated as one piece and its children are not
    // looked at, so a click on a member returns the group.
    if (!FChildren.empty() && (bSearchInGroups || !isGroup)) {
        TQVPointF cp = pt;
        if (FParent) {
            const TQVPointF tl = FParent->GetETopLeft();
            cp.X -= tl.X;
            cp.Y -= tl.Y;
        }
        // Runs from last to first because the last child is drawn on top. The index is unsigned,
        // so it is tested before being decremented.
        for (size_t i = FChildren.size(); i-- > 0;)
            if (TQV_CardObject* hit = FChildren[i]->GetObjectAt(cp, m, bSelected, bSearchInGroups, hitarea))
                return hit;
    }
    // Tested only after the children, so a selected child can still be found inside an unselected
    // parent.
    if (bSelected && !Selected())
        return nullptr;
    if (Selected()) {
        // 0 means the body and 1 to 4 the corners, clockwise from the top left. For an upright 100
        // by 50 object at the origin and an identity gt, the point (95, 45) lies 5 units from the
        // bottom right corner on both axes and gives 3. An unselected object leaves hitarea
        // unchanged.
        hitarea = 0;
        const float w = FRect.Width, h = FRect.Height;
        const TQVPointF corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        const double px = std::round(pt.X), py = std::round(pt.Y);
        for (int i = 0; i < 4; ++i) {
            const TQVPointF c = m.Map(corners[i]);
            if (std::fabs(px - c.X) <= 10 && std::fabs(py - c.Y) <= 10) {
                hitarea = i + 1;
                break;
            }
        }
    }
    return this;
}

// The right edge stays put, because the position moves by as much as the width shrinks. A large dx
// can make the width negative, the state that NormalizeRect resolves.
bool TQV_CardObject::LeftResize(float dx)
{
    FRect.X += dx;
    FRect.Width -= dx;
    return true;
}
bool TQV_CardObject::TopResize(float dy)
{
    FRect.Y += dy;
    FRect.Height -= dy;
    return true;
}
bool TQV_CardObject::RightResize(float dx)
{
    FRect.Width += dx;
    return true;
}
bool TQV_CardObject::BottomResize(float dy)
{
    FRect.Height += dy;
    return true;
}
bool TQV_CardObject::BottomRightResize(float dx, float dy)
{
    BottomResize(dy);
    return RightResize(dx);
}
bool TQV_CardObject::TopRightResize(float dx, float dy)
{
    TopResize(dy);
    return RightResize(dx);
}
bool TQV_CardObject::BottomLeftResize(float dx, float dy)
{
    BottomResize(dy);
    return LeftResize(dx);
}
bool TQV_CardObject::TopLeftResize(float dx, float dy)
{
    TopResize(dy);
    return LeftResize(dx);
}

// Appends to selobjs without clearing it, each parent ahead of its children. Children are visited
// even if their parent is not selected.
void TQV_CardObject::GetSelection(TQV_CardObjectList& selobjs, TCardObjectTypes seltypes)
{
    if (Selected() && seltypes.Has(FObjType))
        selobjs.push_back(this);
    for (auto& c : FChildren)
        c->GetSelection(selobjs, seltypes);
}

// Collects objects of the given types, children ahead of their parent, and returns how many it
// added. It does not set the selected state.
int32_t TQV_CardObject::SelectObjects(TCardObjectTypes objtypes, TQV_CardObjectList& sellist)
{
    int32_t n = 0;
    for (auto& c : FChildren)
        n += c->SelectObjects(objtypes, sellist);
    if (objtypes.Has(FObjType)) {
        sellist.push_back(this);
        ++n;
    }
    return n;
}

// Looks at direct children only and takes those whose unrotated rectangle lies wholly inside rc,
// borders included. The result is the length of the whole list, so entries already in it are
// counted too.
int32_t TQV_CardObject::SelectObjectsInRect(const TQVRectF& rc, TQV_CardObjectList& sellist)
{
    auto in = [&](float x, float y) {
        return x >= rc.X && x <= rc.X + rc.Width && y >= rc.Y && y <= rc.Y + rc.Height;
    };
    for (auto& c : FChildren) {
        const TQVRectF& r = c->FRect;
        if (in(r.X, r.Y) && in(r.X + r.Width, r.Y + r.Height))
            sellist.push_back(c.get());
    }
    return int32_t(sellist.size());
}

// Other objects keep their selection, so a caller wanting a single selection must use
// ClearSelection first.
bool TQV_CardObject::SelectObject(TQV_CardObject* obj)
{
    if (obj == this)
        SetSelected(true);
    for (auto& c : FChildren)
        c->SelectObject(obj);
    return false;
}

bool TQV_CardObject::DeselectObject(TQV_CardObject* obj)
{
    if (obj == this) {
        SetSelected(false);
        return true;
    }
    for (auto& c : FChildren)
        if (c->DeselectObject(obj))
            return true;
    return false;
}

void TQV_CardObject::ClearSelection()
{
    SetSelected(false);
    for (auto& c : FChildren)
        c->ClearSelection();
}

namespace {

// Exchanges two siblings and leaves those between them in place, so BringToFront swaps with the
// topmost object instead of shifting the rest down. A target outside the list, as when the top
// object is moved one forward, leaves the order as it is.
void SwapInParent(TQV_CardObject& o, int32_t target)
{
    TQV_CardObject* p = o.FParent;
    if (!p)
        return;
    const int32_t i = p->IndexOfChild(&o);
    if (i >= 0 && target >= 0 && target < p->ChildCount() && target != i) {
        TQV_CardObjectPtr a = p->RemoveChild(&o);
        // Taking out the first object shifts later ones down by one. With A, B, C, D, i 1 and
        // target 3, D is now at 2; putting D back at 1 and then B at 3 gives A, D, C, B.
        TQV_CardObject* other = p->GetChild(target < i ? target : target - 1);
        TQV_CardObjectPtr b = p->RemoveChild(other);
        // Put them back swapped: lower index first.
        if (i < target) {
            p->InsertChild(size_t(i), std::move(b));
            p->InsertChild(size_t(target), std::move(a));
        } else {
            p->InsertChild(size_t(target), std::move(a));
            p->InsertChild(size_t(i), std::move(b));
        }
    }
    SetEventModified();
}

} // namespace

void TQV_CardObject::BringToFront()
{
    if (FParent)
        SwapInParent(*this, FParent->ChildCount() - 1);
}
void TQV_CardObject::BringOneFront()
{
    if (FParent)
        SwapInParent(*this, FParent->IndexOfChild(this) + 1);
}
void TQV_CardObject::SendOneBack()
{
    if (FParent)
        SwapInParent(*this, FParent->IndexOfChild(this) - 1);
}
void TQV_CardObject::SendToBack()
{
    if (FParent)
        SwapInParent(*this, 0);
}

void TQV_CardObject::CopyChildrenInto(TQV_CardObject& copy) const
{
    for (const auto& c : FChildren) {
        TQV_CardObjectPtr cc = c->CreateCopy(&copy);
        // Appends directly instead of through AddChild, so this step does not mark the designer as
        // modified. The copy already got its parent in CreateCopy.
        if (cc) // copies that added themselves answer none
            copy.FChildren.push_back(std::move(cc));
    }
}

// The copy points to aParent but is not in its child list; the caller has to put it there.
// Selection and the cached image are not carried over.
TQV_CardObjectPtr TQV_CardObject::CreateCopy(TQV_CardObject* aParent) const
{
    auto copy = std::make_unique<TQV_CardObject>(FObjType, aParent, FRect);
    copy->FRotationAngle = FRotationAngle;
    copy->FUserObject = FUserObject;
    CopyChildrenInto(*copy);
    return copy;
}

// Dissolves the groups below this object and returns false because the object itself stays. Nested
// groups are flattened too: once a group is replaced by its members, the same index is visited
// again, and an inner group found there is dissolved in its turn.
bool TQV_CardObject::Ungroup()
{
    for (size_t i = 0; i < FChildren.size();) {
        TQV_CardObject* c = FChildren[i].get();
        // Must be worked out before the call to Ungroup, since a dissolved group is freed and c
        // then dangles.
        const bool isGroup = dynamic_cast<TQV_CardObjectGroup*>(c) != nullptr;
        // A dissolved group has taken itself out and is freed; its former
        // children now stand at this index and are visited in turn.
        if (c->Ungroup() && isGroup)
            continue;
        ++i;
    }
    return false;
}

// x and y are the offset of the parent, to which the object adds its own position. Without a
// cached image nothing is drawn.
void TQV_CardObject::DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool)
{
    if (FImage)
        cvs->DrawImage(FImage, x + FRect.X, y + FRect.Y, FRect.Width, FRect.Height);
}

void TQV_CardObject::DrawSelectionFrame(const IQVCanvasPtr& cvs) const
{
    TQVRectF r{0, 0, FRect.Width, FRect.Height};
    if (r.Width < 0) {
        r.X += r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0) {
        r.Y += r.Height;
        r.Height = -r.Height;
    }
    TQVPointF pts[8] = {{r.X, r.Y},
                        {r.X + r.Width, r.Y},
                        {r.X + r.Width, r.Y + r.Height},
                        {r.X, r.Y + r.Height},
                        {r.X, r.Y + r.Height / 2},
                        {r.X + r.Width / 2, r.Y + r.Height},
                        {r.X + r.Width, r.Y + r.Height / 2},
                        {r.X + r.Width / 2, r.Y}};
    // The points must be converted while the object's transform is still set; after the reset
    // below, their place on the device could no longer be derived.
    cvs->TransformPoints(TQVCoordinateSpace::qvCsDevice, TQVCoordinateSpace::qvCsWorld, pts);
    const uint32_t st = cvs->Save();
    cvs->ResetTransform();
    // Handles are device pixels: a zoomed page scale must not scale them again.
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuPixel);
    cvs->SetPageScale(1.0f);
    for (const TQVPointF& p : pts)
        cvs->FillRectangle(BlackBrush, p.X - 3, p.Y - 3, 7.0f, 7.0f);
    cvs->Restore(st);
}

std::string TQV_CardObject::GetXMLElementName() const
{
    switch (FObjType) {
    case qvCardCanvas: return "card";
    case qvCardText: return "card-text";
    case qvCardTextField: return "card-field";
    case qvCardImage: return "card-image";
    case qvCardObjGroup: return "card-objgroup";
    case qvCardBarcode: return "barcode";
    default: return "unknown";
    }
}

// Children are written inside the parent's element in list order, so the stacking order is kept in
// the output.
void TQV_CardObject::WriteXML(std::ostream& file) const
{
    const std::string name = GetXMLElementName();
    file << '<' << name << ' ';
    WriteXMLAttributes(file);
    file << ">\n";
    for (const auto& c : FChildren)
        c->WriteXML(file);
    file << "</" << name << ">\n";
}

void TQV_CardObject::WriteXMLAttributes(std::ostream& file) const
{
    WriteAttr(file, "left", FormatMillimetres(FRect.X));
    WriteAttr(file, "top", FormatMillimetres(FRect.Y));
    WriteAttr(file, "width", FormatMillimetres(FRect.Width));
    WriteAttr(file, "height", FormatMillimetres(FRect.Height));
    if (FUserObject && FObjType != qvCardText && FObjType != qvCardTextField)
        WriteAttr(file, "user", "1");
    // Compares the rounded angle, so a rotation of 0.4 degrees is left out.
    if (FObjType != qvCardCanvas && GetAngle() != 0)
        WriteAttr(file, "angle", std::to_string(GetAngle()));
}

void TQV_CardObject::WriteCardTemplate(std::ostream& file, const TQVPointF& origin) const
{
    for (const auto& c : FChildren)
        c->WriteCardTemplate(file, origin);
}

void TQV_CardObject::SetAngleFromXML(const TXmlAttributes& a)
{
    FRotationAngle = float(NormalizeAngle(TextToInt(a.Value("angle"))));
}

void TQV_CardObject::SetRectFromXML(const TXmlAttributes& a)
{
    FRect = {LengthTextToMM(a.Value("left")), LengthTextToMM(a.Value("top")), LengthTextToMM(a.Value("width")),
             LengthTextToMM(a.Value("height"))};
    // The centre is derived from the size and has to be set again whenever the rectangle is
    // replaced.
    FRotCenter = {FRect.Width / 2, FRect.Height / 2};
}

// ---- TQV_CardCanvas -----------------------------------------------------------------

TQV_CardCanvas::TQV_CardCanvas(ICardView* view, const TQVRectF& aRect)
    : TQV_CardObject(qvCardCanvas, nullptr, aRect), FView(view)
{
}

void TQV_CardCanvas::InvalidateView()
{
    if (FView)
        FView->InvalidateView();
}

std::unique_ptr<TQV_CardCanvas> TQV_CardCanvas::CreateCanvasCopy() const
{
    // The copy has no view, so InvalidateView does nothing on it.
    auto copy = std::make_unique<TQV_CardCanvas>(nullptr, FRect);
    CopyChildrenInto(*copy);
    return copy;
}

// The parent argument is ignored because a canvas is the root of its tree.
TQV_CardObjectPtr TQV_CardCanvas::CreateCopy(TQV_CardObject*) const
{
    return CreateCanvasCopy();
}

void TQV_CardCanvas::DrawGPObject(const IQVCanvasPtr& cvs, float, float, bool bEditView)
{
    cvs->SetCompositingMode(TQVCompositingMode::qvCmSourceOver);
    // Set before Save so that millimetres still apply to the children drawn after Restore.
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
    const uint32_t st = cvs->Save();
    cvs->TranslateTransform(2, 2);
    cvs->FillRectangle(GreyBrush, FRect.X, FRect.Y, FRect.Width + 0.5f, FRect.Height + 0.5f);
    cvs->TranslateTransform(-2, -2);
    cvs->FillRectangle(WhiteBrush, FRect.X, FRect.Y, FRect.Width + 0.5f, FRect.Height + 0.5f);
    cvs->DrawRectangle(BlackPen, FRect.X, FRect.Y, FRect.Width + 0.5f, FRect.Height + 0.5f);
    cvs->Restore(st);
    for (auto& c : FChildren) {
        const TQVPointF tl = c->GetETopLeft();
        // Children add their own position when drawing, so it is subtracted here. With the canvas
        // at (5, 5) and a child at (10, 0), the sum is (15, 5) and the child receives (5, 5).
        c->DrawGPObject(cvs, tl.X - c->FRect.X, tl.Y - c->FRect.Y, bEditView);
    }
    if (!bEditView)
        return;
    // Handles go over every object: one stacked later must not hide those of a selected one.
    for (auto& c : FChildren)
        if (c->Selected()) {
            const TQVPointF tl = c->GetETopLeft();
            const uint32_t s = cvs->Save();
            cvs->TranslateTransform(tl.X + c->FRect.Width / 2, tl.Y + c->FRect.Height / 2);
            cvs->RotateTransform(c->FRotationAngle);
            cvs->TranslateTransform(-c->FRect.Width / 2, -c->FRect.Height / 2);
            c->DrawSelectionFrame(cvs);
            cvs->Restore(s);
        }
}

// Unlike other objects, the canvas tests neither its own rectangle nor returns itself, so a point
// over bare card gives null.
TQV_CardObject* TQV_CardCanvas::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected,
                                            bool bSearchInGroups, int32_t& hitarea)
{
    const TQVAffine m = ObjectMatrix(gt, *this);
    const TQVPointF cp{pt.X - FRect.X, pt.Y - FRect.Y};
    for (size_t i = FChildren.size(); i-- > 0;)
        if (TQV_CardObject* hit = FChildren[i]->GetObjectAt(cp, m, bSelected, bSearchInGroups, hitarea))
            return hit;
    return nullptr;
}

// ---- groups -------------------------------------------------------------------------

void TQV_CardGroupBase::DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView)
{
    cvs->SetCompositingMode(TQVCompositingMode::qvCmSourceOver);
    const uint32_t st = cvs->Save();
    // Moves the origin to the group's top left corner and turns it about the group's centre, which
    // is why the children below are drawn with offset 0, 0. Restore undoes this before the next
    // sibling is drawn.
    cvs->TranslateTransform(x + FRect.X, y + FRect.Y);
    cvs->TranslateTransform(FRect.Width / 2, FRect.Height / 2);
    cvs->RotateTransform(FRotationAngle);
    cvs->TranslateTransform(-FRect.Width / 2, -FRect.Height / 2);
    for (auto& c : FChildren)
        c->DrawGPObject(cvs, 0, 0, bEditView);
    if (Selected() && bEditView)
        DrawSelectionFrame(cvs);
    cvs->Restore(st);
}

TQV_CardObjectGroup::TQV_CardObjectGroup(TQV_CardObject* aParent, const TQVRectF& aRect)
    : TQV_CardGroupBase(qvCardObjGroup, aParent, aRect)
{
}

// Builds a group from copies of the listed objects. The originals stay with their owner but are
// shifted to group coordinates, so the caller has to dispose of them. Either aParent or unowned
// must be given, as one of them takes ownership and keeps the returned pointer valid.
TQV_CardObjectGroup* TQV_CardObjectGroup::CreateFromList(const TQV_CardObjectList& objlist, TQV_CardObject* aParent,
                                                         std::unique_ptr<TQV_CardObjectGroup>* unowned)
{
    auto owned = std::make_unique<TQV_CardObjectGroup>(aParent, TQVRectF{});
    TQV_CardObjectGroup* g = owned.get();
    float minX = std::numeric_limits<float>::infinity(), minY = minX, maxX = 0, maxY = 0;
    for (const TQV_CardObject* o : objlist) {
        // Uses the box around the rotated object, so that turned corners count towards the group's
        // size.
        const TQVRectF b = o->CalcBoundingRect();
        minX = std::min(minX, b.X);
        minY = std::min(minY, b.Y);
        maxX = std::max(maxX, b.X + b.Width);
        maxY = std::max(maxY, b.Y + b.Height);
    }
    for (TQV_CardObject* o : objlist) {
        // Objects at (10, 10) sized 20 by 20 and at (40, 15) sized 10 by 30 give a group at (10,
        // 10) sized 40 by 35, and the second object moves to (30, 5).
        o->FRect.X -= minX;
        o->FRect.Y -= minY;
        if (TQV_CardObjectPtr c = o->CreateCopy(g))
            g->FChildren.push_back(std::move(c));
    }
    g->FRect = {minX, minY, maxX - minX, maxY - minY};
    g->FRotCenter = {g->FRect.Width / 2, g->FRect.Height / 2};
    if (aParent)
        aParent->AddChild(std::move(owned));
    else if (unowned)
        *unowned = std::move(owned);
    return g;
}

// aParent must not be null: it takes ownership, and the returned pointer refers to the object it
// now holds.
TQV_CardObjectGroup* TQV_CardObjectGroup::CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& a)
{
    auto g = std::make_unique<TQV_CardObjectGroup>(aParent, TQVRectF{});
    g->SetRectFromXML(a);
    g->SetAngleFromXML(a);
    return static_cast<TQV_CardObjectGroup*>(aParent->AddChild(std::move(g)));
}

TQV_CardObjectPtr TQV_CardObjectGroup::CreateCopy(TQV_CardObject* aParent) const
{
    auto copy = std::make_unique<TQV_CardObjectGroup>(aParent, FRect);
    copy->FObjType = FObjType;
    copy->FUserObject = FUserObject;
    copy->FRotationAngle = FRotationAngle;
    CopyChildrenInto(*copy);
    return copy;
}

// Replaces the group by its children at the same place in the parent's list. The group is
// destroyed on success, so the caller must not touch it after a true result; without a parent
// nothing happens.
bool TQV_CardObjectGroup::Ungroup()
{
    TQV_CardObject* parent = FParent;
    if (!parent)
        return false;
    // Has to be read before the removal, after which the group has no index.
    const int32_t i0 = parent->IndexOfChild(this);
    // The parent owns us: keep ourselves alive while we hand the children over.
    TQV_CardObjectPtr self = parent->RemoveChild(this);
    TQVAffine m;
    m.Translate(FRect.X, FRect.Y);
    m.Translate(FRect.Width / 2, FRect.Height / 2);
    m.Rotate(FRotationAngle);
    m.Translate(-FRect.Width / 2, -FRect.Height / 2);
    size_t k = 0;
    while (!FChildren.empty()) {
        // Taking children from the front and inserting them at rising positions keeps their
        // stacking order.
        TQV_CardObjectPtr c = RemoveChild(FChildren.front().get());
        double cx, cy;
        // Only the centre is mapped, since the child keeps its size and takes on the group's
        // angle. For a 40 by 20 group at (10, 20) turned by 180 degrees, a 10 by 10 child at (0,
        // 0) has its centre moved to (45, 35) and lands at (40, 30).
        m.Map(c->FRect.X + c->FRect.Width / 2, c->FRect.Y + c->FRect.Height / 2, cx, cy);
        // Positions are rounded to whole units, so ungrouping can move a child by up to half a
        // unit on each axis.
        c->FRect.X = float(RoundEven(cx - c->FRect.Width / 2));
        c->FRect.Y = float(RoundEven(cy - c->FRect.Height / 2));
        c->RotateRelative(FRotationAngle);
        c->ApplyEditTransform();
        parent->InsertChild(size_t(i0) + k, std::move(c));
        ++k;
    }
    // Freed here, after the walk of the former parent found it dissolved.
    self.reset();
    return true;
}

void TQV_CardObjectGroup::WriteCardTemplate(std::ostream& file, const TQVPointF& origin) const
{
    // Nested groups each add their offset to the origin, so members get their position relative to
    // the outermost starting point. The group's rotation is not included.
    const TQVPointF o{origin.X + FRect.X, origin.Y + FRect.Y};
    for (const auto& c : FChildren)
        c->WriteCardTemplate(file, o);
}

} // namespace qv
