/*
 * Supplies the shared behaviour of the objects in a room drawing: their tree, geometry, selection,
 * hit testing, resizing, labels, copying and painting. A parent owns its children and labels,
 * while plain pointers lead back up; FRect is relative to the parent, so room positions come from
 * walking the parents. Child order is also hit order, searched from last to first. FSubtreeLabels
 * must follow each change of children or labels, because label searches skip subtrees that count
 * 0. A drag calls PrepareEditTransform once, then resize methods that restart from the saved
 * rectangle, and finally ApplyEditTransform.
 */
#include "model/qvobjs.h"

#include "core/rects.h"
#include "core/texts.h"
#include "drawing/graphics.h"
#include "model/dragobjects.h"
#include "model/eventhost.h"
#include "model/modelhost.h"
#include "model/modelutils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstdint>
#include <stdexcept>

namespace qv {

using modelutils::Round;

namespace {

IQVModelHost* gModelHost = nullptr;
// Rises with every registration, from one: tells a kept cast of the host stale.
std::atomic<uint64_t> gModelHostSerial{1};

// Values a hair off a whole number (rotation by sine and cosine) count as that
// number, so that floor and ceiling do not step past it.
double snap(double v)
{
    // Example: 100.00000001 becomes 100, so a ceiling gives 100 and not 101; 100.4 passes through
    // unchanged.
    double r = std::nearbyint(v);
    return std::fabs(v - r) < 1e-7 ? r : v;
}

int32_t addChecked(int32_t a, int32_t b)
{
    int32_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw std::overflow_error("coordinate does not fit into 32 bits");
    return r;
}


bool rectsIntersect(const TQVRect& a, const TQVRect& b)
{
    // Half-open comparison: rectangles that merely share an edge do not intersect, as X 0, Width
    // 10 against X 10 asks 10 < 10. The sums are made in 64 bits so far-out coordinates cannot
    // wrap; sizes are expected not to be negative.
    return int64_t(a.X) < int64_t(b.X) + b.Width && int64_t(b.X) < int64_t(a.X) + a.Width &&
           int64_t(a.Y) < int64_t(b.Y) + b.Height && int64_t(b.Y) < int64_t(a.Y) + a.Height;
}

int32_t negateChecked(int32_t a)
{
    int32_t r = 0;
    if (__builtin_sub_overflow(0, a, &r))
        throw std::overflow_error("coordinate does not fit into 32 bits");
    return r;
}

void normalizeRect(TQVRect& r)
{
    if (r.Width < 0) {
        // Position first, while Width is still negative: X 50, Width -20 becomes X 30, Width 20,
        // the same area.
        r.X = addChecked(r.X, r.Width);
        r.Width = negateChecked(r.Width);
    }
    if (r.Height < 0) {
        r.Y = addChecked(r.Y, r.Height);
        r.Height = negateChecked(r.Height);
    }
}

// Bounds of four points, each of X, Y, Width and Height rounded half to even.
TQVRect roundedBounds(const double (&xs)[4], const double (&ys)[4])
{
    double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // Sizes come from the unrounded span, not from the rounded edges: 0.4 to 10.6 gives X 0 and
    // Width 10, though the edges alone would round to 0 and 11.
    return TQVRect::Create(Round(x0), Round(y0), Round(x1 - x0), Round(y1 - y0));
}

} // namespace

void SetModelHost(IQVModelHost* host)
{
    gModelHost = host;
    gModelHostSerial.fetch_add(1, std::memory_order_relaxed);
}
IQVModelHost* GetModelHost() { return gModelHost; }

IQVEventHost* GetEventHost()
{
    // The cross-cast walks the host's class tree comparing type names, and the model
    // asks for the host at every seat and guest it reads: each thread keeps the last
    // answer until another host registers (even at the same address).
    thread_local uint64_t castAt = 0;
    thread_local IQVEventHost* cast = nullptr;
    const uint64_t serial = gModelHostSerial.load(std::memory_order_relaxed);
    // castAt starts at 0 and the serial at 1, so a thread's first call casts. A null answer is not
    // relied on: with no host, or one that is no event host, the cast runs again at each call.
    if (castAt != serial || !cast) {
        cast = dynamic_cast<IQVEventHost*>(gModelHost);
        castAt = serial;
    }
    return cast;
}

// ---------------------------------------------------------------------------------
// Construction

TQV_Object::TQV_Object(const TGUID& guid, TObjectType aTyp, const TQVRect& ARect)
    : FObjType(aTyp), FRect(ARect), FUniqueID(guid.IsEmpty() ? TGUID::NewGUID() : guid)
{
    FRotCenter = TQVPointF{float(ARect.Width / 2.0), float(ARect.Height / 2.0)};
}

TQV_Object::TQV_Object(TObjectType aTyp, const TQVRect& ARect) : TQV_Object(TGUID::NewGUID(), aTyp, ARect) {}

TQV_Object::~TQV_Object()
{
    // A drag that carries this object must not reach it any more.
    DragObjectFreed(this);
    FImage.reset();
    // Labels, then children, each last to first.
    while (!FLabels.empty())
        FLabels.pop_back();
    while (!FChildren.empty())
        FChildren.pop_back();
}

void TQV_Object::SetUniqueID(const TGUID& guid) { FUniqueID = guid.IsEmpty() ? TGUID::NewGUID() : guid; }

// ---------------------------------------------------------------------------------
// Tree

TQV_Object* TQV_Object::AddChild(std::unique_ptr<TQV_Object>&& child)
{
    return InsertChild(FChildren.size(), std::move(child));
}

TQV_Object* TQV_Object::InsertChild(size_t insertpos, std::unique_ptr<TQV_Object>&& child)
{
    if (!child)
        throw std::invalid_argument("no child to add");
    // A tree that holds itself would never end (GetTopGroup, freeing); checked before
    // ownership is taken, so the caller still has the object. Only an object with
    // children can be above this one, so a new leaf costs no walk.
    if (child.get() == this || !child->FChildren.empty())
        for (const TQV_Object* a = this; a; a = a->FParent)
            if (a == child.get())
                throw std::invalid_argument("an object cannot become a child inside its own subtree");
    TQV_Object* raw = child.get();
    if (insertpos >= FChildren.size())
        FChildren.push_back(std::move(child));
    else
        FChildren.insert(FChildren.begin() + std::ptrdiff_t(insertpos), std::move(child));
    // Parent and label count are set before TreeChange, so whoever is notified sees a finished
    // tree. The child brings its whole subtree's label count, which this object and its ancestors
    // take on.
    raw->FParent = this;
    countLabels(raw->FSubtreeLabels);
    TreeChange();
    return raw;
}

int32_t TQV_Object::IndexOfChild(const TQV_Object* obj) const
{
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i].get() == obj)
            return int32_t(i);
    return -1;
}

std::unique_ptr<TQV_Object> TQV_Object::RemoveChild(TQV_Object* child)
{
    int32_t i = IndexOfChild(child);
    if (i < 0)
        return nullptr;
    // Ownership is taken out of the slot before erase, which would otherwise destroy the child.
    std::unique_ptr<TQV_Object> owned = std::move(FChildren[size_t(i)]);
    FChildren.erase(FChildren.begin() + i);
    countLabels(-owned->FSubtreeLabels);
    TreeChange();
    // Cleared after the notification: during TreeChange the child still points to its former
    // parent although it is no longer in the list.
    owned->FParent = nullptr;
    return owned;
}

void TQV_Object::DestroyChild(TQV_Object* child)
{
    int32_t i = IndexOfChild(child);
    if (i < 0)
        return;
    std::unique_ptr<TQV_Object> owned = std::move(FChildren[size_t(i)]);
    FChildren.erase(FChildren.begin() + i);
    countLabels(-owned->FSubtreeLabels);
    // No TreeChange here, unlike RemoveChild. The child is freed when owned leaves scope, so its
    // destructor already runs detached from the tree.
    owned->FParent = nullptr;
}

void TQV_Object::countLabels(int32_t delta)
{
    if (delta == 0)
        return;
    // Starts at this object and runs to the root. GetLabelAt and GetObjectAt skip subtrees with
    // count 0, so a missed update would make labels impossible to hit.
    for (TQV_Object* o = this; o; o = o->FParent)
        o->FSubtreeLabels += delta;
}

TQV_Object* TQV_Object::GetChild(int32_t i) const
{
    if (i < 0 || size_t(i) >= FChildren.size())
        throw std::out_of_range("child index out of range");
    return FChildren[size_t(i)].get();
}

TQV_Object* TQV_Object::GetNextChild(TQV_Object* obj) const
{
    int32_t i = IndexOfChild(obj);
    // An object that is not a child, null included, leads to the first child. A loop can thus
    // start with null, but must stop when null comes back or it would start over.
    if (i < 0)
        return GetFirstChild();
    return size_t(i) + 1 < FChildren.size() ? FChildren[size_t(i) + 1].get() : nullptr;
}

TQV_Object* TQV_Object::GetPreviousChild(TQV_Object* obj) const
{
    int32_t i = IndexOfChild(obj);
    return i > 0 ? FChildren[size_t(i) - 1].get() : nullptr;
}

TQV_Object* TQV_Object::GetTopGroup()
{
    TQV_Object* o = this;
    while (o->FParent)
        o = o->FParent;
    return o;
}

TQV_Object* TQV_Object::GetParentGroup()
{
    TQV_Object* top = GetTopGroup();
    return top->IsRoomRoot() ? top : nullptr;
}

TQV_Object* TQV_Object::GetOuterTable(TQV_Object* obj)
{
    if (!obj)
        return nullptr;
    TQV_Object* outer = nullptr;
    // The last assignment on the way up wins, which is the outermost table. The walk starts above
    // obj, so a table that is not inside another one comes back through the fallback below.
    for (TQV_Object* a = obj->FParent; a; a = a->FParent)
        if (a->IsTable())
            outer = a;
    return outer ? outer : obj;
}

void TQV_Object::GetParentList(TQV_ObjectList& list)
{
    for (TQV_Object* a = FParent; a; a = a->FParent)
        list.insert(list.begin(), a);
}

void TQV_Object::TreeChange()
{
    TQV_Object* root = GetTopGroup();
    // Trees not hanging under a room root stay silent, so a group can be built up detached and
    // reported once when it is added.
    if (!root->IsRoomRoot())
        return;
    root->RootTreeChanged();
    if (gModelHost)
        gModelHost->NotifySeatListChange(false);
}

void TQV_Object::GetTreeObjects(TQV_ObjectList& objlist, TObjectTypes objtypes)
{
    if (objtypes.Contains(qvLabel))
        for (const auto& l : FLabels)
            objlist.push_back(l.get());
    if (objtypes.Contains(FObjType))
        objlist.push_back(this);
    for (const auto& c : FChildren)
        c->GetTreeObjects(objlist, objtypes);
}

int32_t TQV_Object::GetTables(TQV_ObjectList& list)
{
    // The search stops at a table, so tables nested inside it are not listed. The result counts
    // those added by this call, not the length of the list.
    if (IsTable()) {
        list.push_back(this);
        return 1;
    }
    int32_t n = 0;
    for (const auto& c : FChildren)
        n += c->GetTables(list);
    return n;
}

int32_t TQV_Object::RemoveSeatRole(TSeatRole roleid, bool bCountOnly)
{
    TQV_ObjectList seats;
    GetSeats(seats);
    int32_t n = 0;
    for (TQV_Object* s : seats) {
        if (s->GetSeatRole() != roleid)
            continue;
        ++n;
        if (!bCountOnly)
            s->SetSeatRole(-1);
    }
    return n;
}

TQV_Object* TQV_Object::GetSegmentObjectAt(const TQVRect& rc, TTableSegmentSet segtypes)
{
    for (const auto& c : FChildren) {
        TTableSegmentType st;
        if (!c->GetSegmentType(st) || !segtypes.Contains(st))
            continue;
        const TQVRect& r = c->FRect;
        if (r.X >= rc.X && r.Y >= rc.Y && int64_t(r.X) + r.Width <= int64_t(rc.X) + rc.Width &&
            int64_t(r.Y) + r.Height <= int64_t(rc.Y) + rc.Height)
            return c.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Seats

int32_t TQV_Object::GetSeatCount()
{
    int32_t n = 0;
    for (const auto& c : FChildren)
        n += c->GetSeatCount();
    return n;
}

TQV_Object* TQV_Object::GetSeat(int32_t i)
{
    if (i < 0)
        return nullptr;
    // Each child takes a block of indexes as long as its seat count. With children of 3 and 4
    // seats, index 5 passes the first as 5 - 3 = 2 and asks the second for its seat 2.
    for (const auto& c : FChildren) {
        int32_t n = c->GetSeatCount();
        if (i < n)
            return c->GetSeat(i);
        i -= n;
    }
    return nullptr;
}

std::string TQV_Object::GetTableSortID()
{
    if (FMetaData)
        return FMetaData->GetField("TABLESORTNAME", GetTableID());
    return GetTableID();
}

void TQV_Object::CalcSeatCount(int32_t& total, int32_t& occupied)
{
    for (const auto& c : FChildren)
        c->CalcSeatCount(total, occupied);
}

int32_t TQV_Object::GetSeats(TQV_ObjectList& list)
{
    int32_t n = 0;
    for (const auto& c : FChildren)
        n += c->GetSeats(list);
    return n;
}

bool TQV_Object::HasFirstSeat()
{
    for (const auto& c : FChildren)
        if (c->HasFirstSeat())
            return true;
    return false;
}

void TQV_Object::RenumSeats(int32_t& counter)
{
    for (const auto& c : FChildren) {
        if (c->GetSeatCount() < 1)
            continue;
        // A fresh counter per child restarts the numbering for it, and the caller's counter comes
        // back as 0, so numbers do not run on from one child to the next.
        int32_t own = 0;
        c->RenumSeats(own);
    }
    counter = 0;
}

void TQV_Object::ResetFirstSeat()
{
    if (!IsTable())
        return;
    for (const auto& c : FChildren)
        c->ResetFirstSeat();
}

// ---------------------------------------------------------------------------------
// Geometry

void TQV_Object::SetAngle(int32_t value) { FRotationAngle = float(NormalizeAngle(value)); }

int32_t TQV_Object::GetAngle() const { return Round(FRotationAngle); }

TQVRect TQV_Object::CalcBoundingRect()
{
    if (FRotationAngle == 0)
        return FRect;
    TQVAffine m;
    // Turned about the centre, with the result in the parent's coordinates. A 100 x 40 object at
    // 0, 0 turned by 90 degrees has centre 50, 20 and reaches from 30 to 70 in x and from -30 to
    // 70 in y.
    m.RotateAt(FRotationAngle, FRect.X + FRect.Width / 2.0, FRect.Y + FRect.Height / 2.0);
    const double cx[4] = {double(FRect.X), double(FRect.X) + FRect.Width, double(FRect.X) + FRect.Width,
                          double(FRect.X)};
    const double cy[4] = {double(FRect.Y), double(FRect.Y), double(FRect.Y) + FRect.Height,
                          double(FRect.Y) + FRect.Height};
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i)
        m.Map(cx[i], cy[i], xs[i], ys[i]);
    return roundedBounds(xs, ys);
}

bool TQV_Object::GetPathPointAt(const TQVPointF&, int32_t&) { return false; }

void TQV_Object::ReleaseImageCache()
{
    FImage.reset();
    for (const auto& c : FChildren)
        c->ReleaseImageCache();
}

void TQV_Object::GetTransform(TQVAffine& matrix)
{
    // Parents go in first, so a point is turned about this object's centre, moved by FRect and
    // then carried through the parents out to room coordinates. The caller passes an identity
    // matrix for that; whatever it holds already is kept as an outer transform.
    if (FParent)
        FParent->GetTransform(matrix);
    matrix.Translate(FRect.X, FRect.Y);
    if (FRotationAngle != 0)
        matrix.RotateAt(FRotationAngle, FRect.Width / 2.0, FRect.Height / 2.0);
}

TQVPoint TQV_Object::GetTopLeft() const
{
    int64_t x = 0, y = 0;
    for (const TQV_Object* o = this; o; o = o->FParent) {
        x += o->FRect.X;
        y += o->FRect.Y;
    }
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        throw std::overflow_error("object position does not fit into 32 bits");
    return TQVPoint{int32_t(x), int32_t(y)};
}

void TQV_Object::GetWorldCoords(std::span<TQVPointF> pts)
{
    TQVAffine m;
    GetTransform(m);
    for (auto& p : pts)
        p = m.Map(p);
}

TQVPointF TQV_Object::GetWorldCoord(const TQVPointF& objpt)
{
    TQVAffine m;
    GetTransform(m);
    return m.Map(objpt);
}

TQVPointF TQV_Object::GetCenterPt()
{
    return GetWorldCoord(TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)});
}

void TQV_Object::CalcCenterPoints()
{
    for (const auto& c : FChildren)
        c->CalcCenterPoints();
    // A stored copy of the centre in room coordinates: CalcDistance and GetHintPos read it without
    // recomputing, so call this after positions have changed.
    FWorldPoint = GetCenterPt();
}

TQVRect TQV_Object::GetObjectRect()
{
    TQVRect r = FRect;
    if (FParent) {
        TQVPoint tl = FParent->GetTopLeft();
        r.X = addChecked(r.X, tl.X);
        r.Y = addChecked(r.Y, tl.Y);
    }
    normalizeRect(r);
    return r;
}

TQVRect TQV_Object::GetObjectWorldRect()
{
    TQVAffine m;
    GetTransform(m);
    const double cx[4] = {0, double(FRect.Width), double(FRect.Width), 0};
    const double cy[4] = {0, 0, double(FRect.Height), double(FRect.Height)};
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (int i = 0; i < 4; ++i) {
        double x, y;
        m.Map(cx[i], cy[i], x, y);
        x = snap(x);
        y = snap(y);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Edges go outward to whole numbers so that the rectangle covers the turned object: 10.2 to
    // 19.5 gives X 10 and Width 20 - 10 = 10. Without snap, an edge at 20.00000001 would cost an
    // extra unit.
    int32_t X = modelutils::Floor(x0), Y = modelutils::Floor(y0);
    return TQVRect::Create(X, Y, Round(double(modelutils::Ceil(x1)) - X), Round(double(modelutils::Ceil(y1)) - Y));
}

TQVPoint TQV_Object::GetHintPos() { return TQVPoint{Round(FWorldPoint.X), Round(FWorldPoint.Y)}; }

IQVRegionPtr TQV_Object::GetObjectRegion() { return GetGraphicsFactory()->CreateRegionFromRect(FRect); }

bool TQV_Object::IsClipped(const TQVRect* cliprect)
{
    if (!cliprect)
        return false;
    if (GetAngle() % 90 != 0)
        return false;
    return !rectsIntersect(GetObjectRect(), *cliprect);
}

void TQV_Object::AdjustSize()
{
    for (const auto& c : FChildren) {
        c->AdjustSize();
        int64_t L = FRect.X, T = FRect.Y;
        int64_t R = int64_t(FRect.X) + FRect.Width, B = int64_t(FRect.Y) + FRect.Height;
        TQVRect cb = c->CalcBoundingRect();
        int64_t l = cb.X, t = cb.Y, r = int64_t(cb.X) + cb.Width, b = int64_t(cb.Y) + cb.Height;
        L = std::min(L + l, L);
        T = std::min(T + t, T);
        R = std::max(R, r);
        B = std::max(B, b);
        L = std::max<int64_t>(L, 0);
        T = std::max<int64_t>(T, 0);
        if (R - L > INT32_MAX || B - T > INT32_MAX)
            throw std::overflow_error("object size does not fit into 32 bits");
        FRect = TQVRect::Create(int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T));
    }
}

void TQV_Object::FitSize()
{
    // AdjustSize takes the larger of the old and new far edges, so the old size has to go first
    // for the object to become smaller. Centres are refreshed last, from the final rectangle.
    FRect.Width = 0;
    FRect.Height = 0;
    AdjustSize();
    CalcCenterPoints();
}

TQVRect TQV_Object::GetBounds()
{
    if (FChildren.empty())
        return FRect;
    int64_t L = INT32_MAX, T = INT32_MAX, R = -INT32_MAX, B = -INT32_MAX;
    for (const auto& c : FChildren) {
        TQVRect b = c->GetBounds();
        L = std::min<int64_t>(L, b.X);
        T = std::min<int64_t>(T, b.Y);
        R = std::max<int64_t>(R, int64_t(b.X) + b.Width);
        B = std::max<int64_t>(B, int64_t(b.Y) + b.Height);
    }
    if (R - L > INT32_MAX || B - T > INT32_MAX)
        throw std::overflow_error("bounds do not fit into 32 bits");
    return TQVRect::Create(int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T));
}

void TQV_Object::MoveRelative(int32_t x, int32_t y)
{
    FRect.X = std::max(0, addChecked(FRect.X, x));
    FRect.Y = std::max(0, addChecked(FRect.Y, y));
}

float TQV_Object::CalcDistance(TQV_Object* obj)
{
    if (!obj)
        throw std::invalid_argument("CalcDistance: no object");
    // Walks up both parent chains in step until they meet or one of them ends. CalcCenterPoints
    // must have run, as the centres are taken from FWorldPoint.
    if (FParent != obj->FParent && FParent && obj->FParent)
        return CalcDistanceApart(obj, FParent->CalcDistance(obj->FParent));
    // Siblings 120 units apart give 120 / 60 = 2. If just one of the two objects has a parent, the
    // fixed 100000 stands in, giving about 1667.
    const double d = FParent != obj->FParent
                         ? 100000
                         : std::hypot(double(FWorldPoint.X) - obj->FWorldPoint.X, double(FWorldPoint.Y) - obj->FWorldPoint.Y);
    return float(d / 60);
}

float TQV_Object::CalcDistanceApart(const TQV_Object* obj, float parentsDistance) const
{
    const double d = std::hypot(double(FWorldPoint.X) - obj->FWorldPoint.X, double(FWorldPoint.Y) - obj->FWorldPoint.Y);
    // The factor 1000 makes the parents' distance outweigh the objects' own: 2 for the parents and
    // 400 between the centres give (2000 + 400) / 60 = 40.
    return float((double(parentsDistance) * 1000 + d) / 60);
}

// ---------------------------------------------------------------------------------
// Selection

void TQV_Object::ClearSelection()
{
    SetSelected(false);
    for (const auto& l : FLabels)
        l->SetSelected(false);
    for (const auto& c : FChildren)
        c->ClearSelection();
}

namespace {
// Depth-first search of the subtree for obj (not its labels).
TQV_Object* findInTree(TQV_Object* root, TQV_Object* obj)
{
    if (root == obj)
        return root;
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
        if (TQV_Object* f = findInTree(root->GetChild(i), obj))
            return f;
    return nullptr;
}
} // namespace

void TQV_Object::SelectObject(TQV_Object* obj)
{
    if (!obj)
        return;
    // Labels are marked without a search, since findInTree does not visit them; another object is
    // marked only if it lies in this subtree.
    if (obj == this || obj->FObjType == qvLabel) {
        obj->SetSelected(true);
        return;
    }
    if (TQV_Object* f = findInTree(this, obj))
        f->SetSelected(true);
}

bool TQV_Object::DeselectObject(TQV_Object* obj)
{
    if (!obj)
        return false;
    if (obj == this || obj->FObjType == qvLabel) {
        obj->SetSelected(false);
        return true;
    }
    if (TQV_Object* f = findInTree(this, obj)) {
        f->SetSelected(false);
        return true;
    }
    return false;
}

void TQV_Object::GetSelection(TQV_ObjectList& selobjs, TObjectTypes seltypes)
{
    if (GetSelected() && seltypes.Contains(FObjType))
        selobjs.push_back(this);
    if (seltypes.Contains(qvLabel))
        for (const auto& l : FLabels)
            if (l->GetSelected())
                selobjs.push_back(l.get());
    for (const auto& c : FChildren)
        c->GetSelection(selobjs, seltypes);
}

int32_t TQV_Object::SelectObjects(TObjectTypes objtypes, TQV_ObjectList& sellist)
{
    int32_t n = 0;
    // Collects without marking anything selected. Children come before their parent, the reverse
    // of GetSelection, and the count covers this call alone.
    for (const auto& c : FChildren)
        n += c->SelectObjects(objtypes, sellist);
    if (objtypes.Contains(FObjType)) {
        sellist.push_back(this);
        ++n;
    }
    return n;
}

int32_t TQV_Object::SelectObjectsInRect(const TQVRect& rcsel, TQV_ObjectList& sellist)
{
    auto inside = [&](int64_t x, int64_t y) {
        return x >= rcsel.X && x <= int64_t(rcsel.X) + rcsel.Width && y >= rcsel.Y &&
               y <= int64_t(rcsel.Y) + rcsel.Height;
    };
    for (const auto& c : FChildren) {
        const TQVRect& r = c->FRect;
        // Both opposite corners must lie inside, edges included, for direct children without
        // regard to rotation. The result further down is the length of the whole list, entries
        // from before the call included.
        if (inside(r.X, r.Y) && inside(int64_t(r.X) + r.Width, int64_t(r.Y) + r.Height))
            sellist.push_back(c.get());
    }
    return int32_t(sellist.size());
}

// ---------------------------------------------------------------------------------
// Hit testing

TQVAffine TQV_Object::PivotTransform(const TQVAffine& gt) const
{
    // Translate(X, Y), Translate(pivot), Rotate(angle), Translate(-pivot), as one
    // matrix prepended to gt (the search runs this for every object it passes).
    TQVAffine m = gt;
    if (FRotationAngle == 0) {
        m.Translate(FRect.X, FRect.Y);
        return m;
    }
    const TQVAffine r = TQVAffine::Rotation(FRotationAngle);
    const double c = r.m11(), sn = r.m12(), px = FRotCenter.X, py = FRotCenter.Y;
    // Turns about FRotCenter, which may be off centre during a resize. At 90 degrees (c 0, sn 1)
    // with pivot 50, 20 the offset is 70, -30 plus FRect; the pivot itself then maps to -20 + 70 =
    // 50 and 50 - 30 = 20, so it stays put.
    m.Prepend(TQVAffine(c, sn, -sn, c, -px * c + py * sn + px + FRect.X, -px * sn - py * c + py + FRect.Y));
    return m;
}

TQV_Object* TQV_Object::GetLabelAt(const TQVPointF& pt, const TQVAffine& gt)
{
    if (FSubtreeLabels == 0)
        return nullptr;
    for (const auto& l : FLabels) {
        TQVRectF r;
        if (l->GetLabelHitRect(r) && MappedRectContains(gt, r.X, r.Y, r.Width, r.Height, pt.X, pt.Y))
            return l.get();
    }
    for (const auto& c : FChildren)
        if (TQV_Object* l = c->GetLabelAt(pt, gt))
            return l;
    return nullptr;
}

TQV_Object* TQV_Object::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected,
                                    bool bSearchInGroups, int32_t& hitarea)
{
    if (FSubtreeLabels > 0) {
        // Labels keep where they were drawn in room coordinates: test those of this
        // object and its descendants with the room-to-view transform, before any
        // object. (Each child's transform would find labels where they are not.) A
        // search reaching a child tests its labels again, finding nothing new; a label
        // of an object outside the one asked is never an answer.
        TQVAffine roomToView = gt;
        if (FParent) {
            TQVAffine roomToParent;
            // The matrix holds parent to room here and becomes room to parent with Invert. As gt
            // leads from the parent to the view, the two together lead from the room to the view;
            // if it cannot be inverted, gt alone is used.
            FParent->GetTransform(roomToParent);
            if (roomToParent.Invert())
                roomToView.Prepend(roomToParent);
        }
        if (TQV_Object* l = GetLabelAt(pt, roomToView))
            return l;
    }
    const TQVAffine m = PivotTransform(gt);
    // The point must be inside this rectangle before children are asked, so the part of a child
    // that sticks out of its parent is not found.
    if (!MappedRectContains(m, 0, 0, FRect.Width, FRect.Height, pt.X, pt.Y))
        return nullptr;
    // With bSearchInGroups off, a group answers for its members and they are not looked at.
    if (!(FObjType == qvObjGroup && !bSearchInGroups)) {
        // Last to first, because later children are drawn over earlier ones.
        for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it)
            if (TQV_Object* f = (*it)->GetObjectAt(pt, m, bSelected, bSearchInGroups, hitarea))
                return f;
    }
    if (bSelected && !GetSelected())
        return nullptr;
    if (GetSelected()) {
        hitarea = 0;
        const double cx[4] = {0, double(FRect.Width), double(FRect.Width), 0};
        const double cy[4] = {0, 0, double(FRect.Height), double(FRect.Height)};
        for (int i = 0; i < 4; ++i) {
            double x, y;
            m.Map(cx[i], cy[i], x, y);
            // Corners are numbered 1 to 4 from the top left, through top right and bottom right; 0
            // means none of them. The 20 x 20 square is in view units and does not turn with the
            // object. For an unselected object hitarea is left as passed in.
            if (pt.X >= x - 10 && pt.X < x + 10 && pt.Y >= y - 10 && pt.Y < y + 10) {
                hitarea = i + 1;
                break;
            }
        }
    }
    return this;
}

bool TQV_Object::HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn)
{
    TQVAffine m;
    GetTransform(m);
    const double cx[4] = {0, double(FRect.Width), double(FRect.Width), 0};
    const double cy[4] = {0, 0, double(FRect.Height), double(FRect.Height)};
    for (int i = 0; i < 4; ++i) {
        // An 11 x 11 square around the corner, turned with the object.
        if (MappedRectContains(m, cx[i] - 5, cy[i] - 5, 11, 11, testpt.X, testpt.Y)) {
            double x, y;
            m.Map(cx[i], cy[i], x, y);
            // On a corner hit objpt is the exact corner and offs the gap to the point tested:
            // corner 100, 50 hit at 103, 48 gives 3, -2. An area hit returns the point itself and
            // leaves offs alone.
            objpt = TQVPointF{float(x), float(y)};
            offs = TQVPointF{testpt.X - objpt.X, testpt.Y - objpt.Y};
            hitrgn = htObjPoint;
            return true;
        }
    }
    if (MappedRectContains(m, 0, 0, FRect.Width, FRect.Height, testpt.X, testpt.Y)) {
        objpt = testpt;
        hitrgn = htObjArea;
        return true;
    }
    return false;
}

void TQV_Object::DrawTableSelectionFrame(const IQVCanvasPtr& cvs, TTableShape shape)
{
    TQV_Object::DrawSelectionFrame(cvs);
    switch (shape) {
    case tsRECT:
    case tsLSHAPE:
    case tsUSHAPE:
    case tsDFLOOR:
    case tsSEATROW:
    case tsBEERTENT:
    case tsSEMINAR: break;
    default: return; // round, custom and unknown tables: corner handles only
    }
    TQVRect r = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    normalizeRect(r);
    const float w = float(r.Width), h = float(r.Height), x = float(r.X), y = float(r.Y);
    DrawHandle(cvs, {x, y + h / 2});
    DrawHandle(cvs, {x + w / 2, y + h});
    DrawHandle(cvs, {x + w, y + h / 2});
    DrawHandle(cvs, {x + w / 2, y});
}

bool TQV_Object::TableHitTest(TTableShape shape, const TQVPointF& testpt, TQVPointF& objpt, THitTestRegion& hitrgn)
{
    TQVAffine m;
    GetTransform(m);
    auto square = [&](double cx, double cy) { return MappedRectContains(m, cx - 5, cy - 5, 11, 11, testpt.X, testpt.Y); };
    // Held as double so that an odd size keeps its half: height 75 puts the left and right handles
    // at 37.5.
    const double W = FRect.Width, H = FRect.Height;
    const double cx[4] = {0, W, W, 0};
    const double cy[4] = {0, 0, H, H};
    // On a small table the corner squares can overlap those of the edge middles; being tested
    // first, the corner wins.
    for (int i = 0; i < 4; ++i) {
        if (square(cx[i], cy[i])) {
            double x, y;
            m.Map(cx[i], cy[i], x, y);
            objpt = TQVPointF{float(x), float(y)};
            hitrgn = htObjPoint;
            return true;
        }
    }
    switch (shape) {
    case tsRECT:
    case tsLSHAPE:
    case tsUSHAPE:
    case tsSEATROW:
    case tsBEERTENT:
    case tsSEMINAR: {
        struct Edge {
            double x, y;
            THitTestRegion rgn;
        } const edges[4] = {{0, H / 2, htLHandle}, {W / 2, H, htBHandle}, {W, H / 2, htRHandle}, {W / 2, 0, htTHandle}};
        for (const auto& e : edges) {
            if (square(e.x, e.y)) {
                objpt = TQVPointF{float(e.x), float(e.y)};
                hitrgn = e.rgn;
                return true;
            }
        }
        break;
    }
    default: break;
    }
    if (MappedRectContains(m, 0, 0, W, H, testpt.X, testpt.Y)) {
        objpt = testpt;
        hitrgn = htObjArea;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Resizing

void TQV_Object::PrepareEditTransform()
{
    // Call once before the first resize of a drag. The resize methods go back to this rectangle
    // each time, so their dx and dy are totals since the start of the drag, not steps.
    FEditRect = FRect;
    FRotCenter = TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
}

void TQV_Object::resetEdit(double& r)
{
    FRect = FEditRect;
    FRotCenter = TQVPointF{float(FEditRect.Width / 2.0), float(FEditRect.Height / 2.0)};
    // Width by height, so 100 x 50 gives 2; a height of 0 gives 1 and avoids the division.
    r = FEditRect.Height != 0 ? double(FEditRect.Width) / FEditRect.Height : 1.0;
}

namespace {
// The companion change of the other dimension; a ratio of 0 (no width) makes it 0
// instead of a division by zero.
int32_t byRatio(double v, double r, bool divide)
{
    if (r == 0)
        return 0;
    return Round(divide ? v / r : v * r);
}

// One axis of a resize: the near edge (left, top) or the far edge (right, bottom)
// moves by d; a symmetric resize moves the opposite edge the other way too. The
// pivot moves with the moving edge, so it stays put in the parent's coordinates.
void resizeAxis(int32_t& pos, int32_t& size, float& pivot, int32_t d, bool farEdge, bool symmetric)
{
    auto fit = [](int64_t v) {
        if (v < INT32_MIN || v > INT32_MAX)
            throw std::range_error("resized value does not fit into 32 bits");
        return int32_t(v);
    };
    // Example with position 100, size 50, pivot 25 and d 10. Near edge: 110, 40 and 15, and 100 +
    // 25 = 110 + 15. Far edge, symmetric: size 70, position 90, pivot 35, and again 90 + 35 = 125.
    // A far edge moved alone leaves position and pivot as they are.
    const int64_t step = symmetric ? 2 * int64_t(d) : int64_t(d);
    if (farEdge) {
        size = fit(int64_t(size) + step);
        if (symmetric)
            pos = fit(int64_t(pos) - d), pivot += float(d);
    } else {
        pos = fit(int64_t(pos) + d), size = fit(int64_t(size) - step), pivot -= float(d);
    }
}
} // namespace

// Both axes are worked out before the object changes, so a resize that does not fit
// leaves it as it was.
void TQV_Object::resizeEdges(int32_t dx, int32_t dy, bool rightEdge, bool bottomEdge)
{
    const bool sym = FTransformFlags.Contains(tfSizeSymmetric);
    TQVRect rect = FRect;
    TQVPointF pivot = FRotCenter;
    resizeAxis(rect.X, rect.Width, pivot.X, dx, rightEdge, sym);
    resizeAxis(rect.Y, rect.Height, pivot.Y, dy, bottomEdge, sym);
    FRect = rect;
    FRotCenter = pivot;
}

void TQV_Object::edgeResize(int32_t d, bool horizontal, bool farEdge)
{
    double r;
    resetEdit(r);
    // With a fixed ratio the other axis follows on the same near or far side. Pulling the right
    // edge of a 100 x 50 object by 20 moves the bottom edge by 20 / 2 = 10, giving 120 x 60.
    const int32_t k = FTransformFlags.Contains(tfSizeAspect) ? byRatio(d, r, horizontal) : 0;
    if (horizontal)
        resizeEdges(d, k, farEdge, farEdge);
    else
        resizeEdges(k, d, farEdge, farEdge);
}

bool TQV_Object::LeftResize(int32_t dx, int32_t)
{
    edgeResize(dx, true, false);
    return false;
}

bool TQV_Object::RightResize(int32_t dx, int32_t)
{
    edgeResize(dx, true, true);
    return false;
}

bool TQV_Object::TopResize(int32_t, int32_t dy)
{
    edgeResize(dy, false, false);
    return false;
}

bool TQV_Object::BottomResize(int32_t, int32_t dy)
{
    edgeResize(dy, false, true);
    return false;
}

// With tfSizeAspect: the largest rectangle of the edit rectangle's ratio inside the
// dragged one; dx and dy are taken back from it.
void TQV_Object::cornerAspect(int32_t& dx, int32_t& dy, bool rightEdge, bool bottomEdge, double r)
{
    if (!FTransformFlags.Contains(tfSizeAspect))
        return;
    const int32_t W = FEditRect.Width, H = FEditRect.Height;
    // Far edges grow with the movement, near edges shrink with it. Example: 100 x 50 pulled at the
    // bottom right by 40, 10 gives w 140 and h 60, hence hw 70 and wh 120. As 60 < 70, w becomes
    // 120, and dx comes back as 20 with dy 10.
    int64_t w = rightEdge ? int64_t(W) + dx : int64_t(W) - dx;
    int64_t h = bottomEdge ? int64_t(H) + dy : int64_t(H) - dy;
    int64_t hw = byRatio(double(w), r, true);
    int64_t wh = byRatio(double(h), r, false);
    // Dimensions dragged past the opposite edge are negative; sizes are compared by magnitude and
    // each keeps its own sign, so the object stays flipped the way it was dragged.
    auto withSign = [](int64_t mag, int64_t of) { return of < 0 ? -mag : mag; };
    if (std::llabs(h) >= std::llabs(hw))
        h = withSign(std::llabs(hw), h);
    else
        w = withSign(std::llabs(wh), w);
    dx = int32_t(rightEdge ? w - W : W - w);
    dy = int32_t(bottomEdge ? h - H : H - h);
}

void TQV_Object::cornerResize(int32_t dx, int32_t dy, bool rightEdge, bool bottomEdge)
{
    double r;
    resetEdit(r);
    cornerAspect(dx, dy, rightEdge, bottomEdge, r);
    resizeEdges(dx, dy, rightEdge, bottomEdge);
}

bool TQV_Object::BottomRightResize(int32_t dx, int32_t dy)
{
    cornerResize(dx, dy, true, true);
    return false;
}

bool TQV_Object::BottomLeftResize(int32_t dx, int32_t dy)
{
    cornerResize(dx, dy, false, true);
    return false;
}

bool TQV_Object::TopLeftResize(int32_t dx, int32_t dy)
{
    cornerResize(dx, dy, false, false);
    return false;
}

bool TQV_Object::TopRightResize(int32_t dx, int32_t dy)
{
    cornerResize(dx, dy, true, false);
    return false;
}

// A resize can leave the pivot off centre. This shifts FRect so that turning about the new centre
// draws the object where it was seen during the drag, then puts the pivot back to the centre.
void TQV_Object::ApplyEditTransform()
{
    const double a = GetRotAngle();
    const double W = FRect.Width, H = FRect.Height;
    TQVAffine m;
    m.Translate(FRect.X, FRect.Y);
    m.Translate(FRotCenter.X, FRotCenter.Y);
    m.Rotate(a);
    // Corner 0, 0 maps to its new place. Example: a 100 x 40 object at 0, 0, turned by 90 degrees
    // and widened to 140, has pivot 50, 20 but centre 70, 20. The corner lands at -20, 20, so the
    // new centre is 50, 40, which is where the old pivot had carried it. At angle 0 nothing moves.
    m.Translate(W / 2 - FRotCenter.X, H / 2 - FRotCenter.Y);
    m.Rotate(-a);
    m.Translate(-W / 2, -H / 2);
    double x, y;
    m.Map(0, 0, x, y);
    FRect.X = Round(snap(x));
    FRect.Y = Round(snap(y));
    // Flipped sizes are turned round only now, as the mapping above needs them signed like the
    // pivot. The pivot is then taken from the final size, and UpdatePath runs on the finished
    // geometry.
    normalizeRect(FRect);
    FRotCenter = TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
    UpdatePath();
}

void ResizeFromHandle(TQV_Object& obj, THitTestRegion handle, double dx, double dy)
{
    const double a = obj.FRotationAngle;
    int32_t ox, oy;
    if (obj.CanResizeRotated()) {
        double rx, ry;
        // Turns the movement into the object's own axes: at 90 degrees a drag of 0, 20 becomes 20,
        // 0 and changes the width.
        TQVAffine::Rotation(-a).Map(dx, dy, rx, ry);
        ox = Round(rx);
        oy = Round(ry);
    } else {
        ox = Round(dx);
        oy = Round(dy);
    }
    // The handle is given as seen on screen, so it is turned back by the angle as well to find the
    // object's own edge or corner. Regions that are no resize handle do nothing.
    switch (RotateHitTestRegion(handle, -a)) {
    case htLTHandle: obj.TopLeftResize(ox, oy); break;
    case htRTHandle: obj.TopRightResize(ox, oy); break;
    case htRBHandle: obj.BottomRightResize(ox, oy); break;
    case htLBHandle: obj.BottomLeftResize(ox, oy); break;
    case htLHandle: obj.LeftResize(ox, 0); break;
    case htRHandle: obj.RightResize(ox, 0); break;
    case htTHandle: obj.TopResize(0, oy); break;
    case htBHandle: obj.BottomResize(0, oy); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------
// Drawing order

void TQV_Object::swapWithSibling(int32_t target)
{
    if (!FParent)
        return;
    int32_t own = FParent->IndexOfChild(this);
    // Out-of-range targets are ignored, so BringOneFront on the last child and SendOneBack on the
    // first change nothing.
    if (own < 0 || target < 0 || target >= FParent->GetChildCount() || target == own)
        return;
    // An exchange, not a shift: with A B C D, bringing A to the front gives D B C A.
    std::swap(FParent->FChildren[size_t(own)], FParent->FChildren[size_t(target)]);
}

void TQV_Object::BringToFront()
{
    if (FParent)
        swapWithSibling(FParent->GetChildCount() - 1);
}

void TQV_Object::SendToBack() { swapWithSibling(0); }

void TQV_Object::BringOneFront()
{
    if (FParent)
        swapWithSibling(FParent->IndexOfChild(this) + 1);
}

void TQV_Object::SendOneBack()
{
    if (FParent)
        swapWithSibling(FParent->IndexOfChild(this) - 1);
}

// ---------------------------------------------------------------------------------
// Labels

TQV_Object* TQV_Object::AddLabel(std::unique_ptr<TQV_Object> label)
{
    if (!label)
        throw std::invalid_argument("AddLabel: no label");
    TQV_Object* raw = label.get();
    FLabels.push_back(std::move(label));
    // A label is tied through FLabelOwner, not FParent, so walks up the parents from a label do
    // not reach its owner.
    raw->FLabelOwner = this;
    countLabels(1);
    return raw;
}

std::unique_ptr<TQV_Object> TQV_Object::RemoveLabel(TQV_Object* label)
{
    for (auto it = FLabels.begin(); it != FLabels.end(); ++it) {
        if (it->get() != label)
            continue;
        std::unique_ptr<TQV_Object> owned = std::move(*it);
        FLabels.erase(it);
        if (FLabels.empty())
            FLabels.shrink_to_fit();
        owned->FLabelOwner = nullptr;
        countLabels(-1);
        return owned;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Copies

void TQV_Object::CopyBaseFieldsTo(TQV_Object& copy) const
{
    // FUniqueID is not among the copied fields: the copy keeps the new GUID from its constructor.
    // Hint, metadata, image and selection are not carried over here either.
    copy.FUserObject = FUserObject;
    copy.FLabel = FLabel;
    copy.FName = FName;
    copy.FDescription = FDescription;
    copy.FCategory = FCategory;
    copy.FRotationAngle = FRotationAngle;
    copy.FSeatOrder = FSeatOrder;
}

std::unique_ptr<TQV_Object> TQV_Object::CreateCopy(bool bCopyGuests, bool bCopyMetadata)
{
    auto copy = std::make_unique<TQV_Object>(FObjType, FRect);
    CopyBaseFieldsTo(*copy);
    // The base type hands both flags on to its children and has no use for them itself. Children
    // are added in order, which keeps the drawing order; labels are copied with both flags off.
    for (const auto& c : FChildren)
        copy->AddChild(c->CreateCopy(bCopyGuests, bCopyMetadata));
    for (const auto& l : FLabels)
        copy->AddLabel(l->CreateCopy(false, false));
    return copy;
}

std::unique_ptr<TQV_Object> TQV_Object::CreateTableEditorCopy()
{
    auto copy = std::make_unique<TQV_Object>(FObjType, FRect);
    CopyBaseFieldsTo(*copy);
    for (const auto& c : FChildren)
        copy->AddChild(c->CreateTableEditorCopy());
    return copy;
}

// Without a parent nothing is freed; the holder of the object must do it.
void TQV_Object::BeforeDestroy()
{
    // Freeing through the parent ends this object: nothing may follow.
    if (FParent)
        FParent->DestroyChild(this);
}

// ---------------------------------------------------------------------------------
// Drawing

void DrawHandle(const IQVCanvasPtr& canvas, const TQVPointF& p)
{
    canvas->FillRectangle(SharedDrawingObject(BlackBrush), p.X - 3, p.Y - 3, 7.0f, 7.0f);
}

void DrawHandleFrame(const IQVCanvasPtr& canvas, const TQVPointF& p)
{
    canvas->DrawRectangle(SharedDrawingObject(BlackPen), p.X - 3, p.Y - 3, 7.0f, 7.0f);
}

void DrawSmallHandle(const IQVCanvasPtr& canvas, const TQVPointF& p)
{
    canvas->FillRectangle(SharedDrawingObject(BlackBrush), p.X - 2, p.Y - 2, 5.0f, 5.0f);
}

void DrawSmallHandleFrame(const IQVCanvasPtr& canvas, const TQVPointF& p)
{
    canvas->DrawRectangle(SharedDrawingObject(BlackPen), p.X - 2, p.Y - 2, 5.0f, 5.0f);
}

namespace {
// Highlights appear in these three states; in others, such as dsThumbnailRender, the highlight
// functions draw nothing.
bool drawsHighlights(TDrawState ds) { return ds == dsScreenRender || ds == dsAbstractRender || ds == dsSelectionRender; }
} // namespace

void FillHighlightRect(const IQVCanvasPtr& canvas, const TQVRect& rect, TQVColor colour, TDrawState drawstate)
{
    if (!drawsHighlights(drawstate))
        return;
    uint32_t state = canvas->Save();
    canvas->SetCompositingMode(TQVCompositingMode::qvCmSourceOver);
    canvas->FillRectangle(GetGraphicsFactory()->CreateSolidBrush(colour), rect);
    canvas->Restore(state);
}

void FillHighlightEllipse(const IQVCanvasPtr& canvas, const TQVRect& rect, TQVColor colour, TDrawState drawstate)
{
    if (!drawsHighlights(drawstate))
        return;
    uint32_t state = canvas->Save();
    canvas->SetCompositingMode(TQVCompositingMode::qvCmSourceOver);
    // Grows by one unit to the left and top alone: X 10, Width 20 becomes 9 and 21, with the right
    // edge still at 30.
    canvas->FillEllipse(GetGraphicsFactory()->CreateSolidBrush(colour), rect.X - 1, rect.Y - 1, rect.Width + 1,
                        rect.Height + 1);
    canvas->Restore(state);
}

void TQV_Object::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions, TDrawState,
                              const TQVRect*)
{
    if (FImage)
        cvs->DrawImage(FImage, addChecked(x, FRect.X), addChecked(y, FRect.Y), FRect.Width, FRect.Height);
}

void TQV_Object::DrawInfoLabels(const IQVCanvasPtr& cvs, int32_t x, int32_t y)
{
    // Most objects have no labels: a room walk saves the painter's state only where
    // labels draw.
    if (!FLabels.empty()) {
        const uint32_t state = cvs->Save();
        // Labels are placed at their owner's centre in room coordinates; x and y are merely handed
        // on to the children.
        TQVPointF c = GetCenterPt();
        for (const auto& l : FLabels)
            l->DrawGPObject(cvs, Round(c.X), Round(c.Y), {}, dsScreenRender, nullptr);
        cvs->Restore(state);
    }
    for (const auto& ch : FChildren)
        ch->DrawInfoLabels(cvs, x, y);
}

void TQV_Object::DrawSelAndInfoOverlay(const IQVCanvasPtr&, int32_t, int32_t, TViewOptions, TDrawState,
                                       const TQVRect*, float)
{
}

void TQV_Object::DrawSelectionFrame(const IQVCanvasPtr& cvs)
{
    // Drawn from 0, 0, so the canvas must already carry the object's transform. The rectangle is
    // normalised because a size can be negative in the middle of a drag.
    TQVRect r = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    normalizeRect(r);
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
    cvs->DrawRectangle(SharedDrawingObject(HalfBlackPen), r);
    const float x0 = float(r.X), y0 = float(r.Y), x1 = float(r.X + r.Width), y1 = float(r.Y + r.Height);
    DrawHandleFrame(cvs, {x0, y0});
    DrawHandleFrame(cvs, {x1, y0});
    DrawHandleFrame(cvs, {x1, y1});
    DrawHandleFrame(cvs, {x0, y1});
}

void TQV_Object::DrawSelectionHandles(const IQVCanvasPtr& cvs, TDrawState)
{
    TQVRect b = GetBounds();
    const float X = float(b.X), Y = float(b.Y), W = float(b.Width), H = float(b.Height);
    const TQVPointF pts[8] = {{X - 8, Y - 8},         {X - 8, Y + H / 2},     {X + W / 2, Y - 8},
                              {X + W + 8, Y - 8},     {X + W + 8, Y + H + 8}, {X + W / 2, Y + H + 8},
                              {X + W + 8, Y + H / 2}, {X - 8, Y + H + 8}};
    for (const auto& p : pts)
        DrawHandle(cvs, p);
}

double TQV_Object::thumbnailScale(int32_t width, int32_t height) const
{
    if (FRect.Width == 0 || FRect.Height == 0)
        return 1;
    // The 1.0 prevents enlarging. A 200 x 100 object in a 100 x 100 space gives min(1, 1, 0.5) =
    // 0.5 and a used height of 50.
    return std::min({1.0, double(height) / FRect.Height, double(width) / FRect.Width});
}

void TQV_Object::GetObjectThumbnailSize(int32_t width, int32_t height, int32_t& usedheight)
{
    usedheight = Round(FRect.Height * thumbnailScale(width, height));
}

void TQV_Object::DrawObjectThumbnail(const IQVCanvasPtr& ACanvas, int32_t width, int32_t height,
                                     int32_t& usedheight)
{
    const double scale = thumbnailScale(width, height);
    // The scale stays on the canvas afterwards, so a caller that goes on drawing must save and
    // restore the state.
    ACanvas->ScaleTransform(float(scale), float(scale));
    usedheight = Round(FRect.Height * scale);
    DrawGPObject(ACanvas, 0, 0, {}, dsThumbnailRender, nullptr);
}

void TQV_Object::DrawObjectSegmentThumbnail(const IQVCanvasPtr& ACanvas, int32_t width, int32_t height,
                                            int32_t& usedheight)
{
    uint32_t state = ACanvas->Save();
    DrawObjectThumbnail(ACanvas, width, height, usedheight);
    ACanvas->Restore(state);
    // The frame is drawn after Restore, when the canvas is back at its own scale, so its size has
    // to be scaled by hand.
    const double scale = thumbnailScale(width, height);
    ACanvas->DrawRectangle(SharedDrawingObject(RedDotPen), 0.0f, 0.0f, float(FRect.Width * scale), float(FRect.Height * scale));
}

// ---------------------------------------------------------------------------------
// Utility routines

TQVPoint SideAnchorPoint(const TQVPointF& centre, int32_t kind, double angle)
{
    double d = 0;
    if (kind >= 12 && kind <= 15)
        d = 8;
    else if (kind >= 17 && kind <= 20)
        d = 7;
    const double x = centre.X, y = centre.Y, s = std::sin(angle), c = std::cos(angle);
    // Kinds 17 to 20 share the directions of 12 to 15 at a distance of 7 instead of 8: 18 - 5 =
    // 13, bottom. Other kinds give the centre. The angle is in radians and turns the anchor, so
    // the top point at a quarter turn lies at x + d, y.
    switch (d == 0 ? -1 : (kind >= 17 ? kind - 5 : kind)) {
    case 12: return {Round(x + d * s), Round(y - d * c)}; // top
    case 13: return {Round(x - d * s), Round(y + d * c)}; // bottom
    case 14: return {Round(x - d * c), Round(y - d * s)}; // left
    case 15: return {Round(x + d * c), Round(y + d * s)}; // right
    default: return {Round(x), Round(y)};
    }
}

TQVRect GetPathBoundsRect(const IQVPathPtr& path, const IQVMatrixPtr& matrix)
{
    // Flatten works in place, so a clone protects the caller's path. With a matrix the bounds come
    // out in the matrix's target coordinates.
    IQVPathPtr p = path->Clone();
    if (matrix)
        p->Flatten(matrix, 0.25f);
    else
        p->Flatten();
    TQVRectF b = p->GetBounds();
    return TQVRect::Create(Round(b.X), Round(b.Y), Round(b.Width), Round(b.Height));
}

// LoadImageFile itself answers none for a file that does not exist.
IQVImagePtr LoadImageIfExists(const std::string& filename) { return LoadImageFile(filename); }

} // namespace qv
