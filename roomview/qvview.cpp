/*
 * Draws a room's object tree at a zoom factor and turns mouse, wheel and key events into
 * selecting, moving, drawing, sizing, zooming and panning. A press picks the gesture and records
 * it in FCurrentOp with the object or area it works on, moves advance it, and the release
 * completes it. The pointers into the room are not owned: the freed hooks clear those to deleted
 * objects, and forgetIfGone drops what has left the room before a gesture goes on. Zoom steps and
 * tool buttons belong to the host, which is asked or told through FHost.
 */
#include "roomview/qvview.h"

#include "core/inifiles.h"
#include "core/longjob.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "event/eventservices.h"
#include "event/roledata.h"
#include "model/dragobjects.h"
#include "model/eventhost.h"
#include "model/guestdrag.h"
#include "model/guestlabels.h"
#include "model/guests.h"
#include "model/helplines.h"
#include "model/infolabels.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/pictures.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "roomview/cursors.h"
#include "roomview/textobjectadapter.h"
#include "seating/guestseater.h"
#include "ui/gdiplus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

namespace qv {

namespace {

// Coordinates far outside the plan (a zoom of a huge rectangle) stop at the int range.
int32_t SaturatedInt32(double x)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it as for
    // values outside the int range.
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(x);
}

} // namespace

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double x) { return SaturatedInt32(std::nearbyint(x)); }

int32_t RoundHalfUp(double x)
{
    // Halves go upwards, also below zero: 2.5 gives 3, and -2.5 gives -2, as its floor is -3 and
    // the remainder 0.5.
    const double f = std::floor(x);
    return SaturatedInt32(x - f < 0.5 ? f : f + 1);
}

namespace {

// Tells the control about objects and guests freed anywhere, through the model's
// freed hooks; registered for the control's whole life, never dropped on.
class TViewWatch : public TQVDragPayload {
public:
    // The pointer does not own the control, so the control has to end the watch in its destructor.
    explicit TViewWatch(TQV_ViewControl* v) : FView(v) {}
    std::string Kind() const override { return "room-view-watch"; }
    void ObjectFreed(const TQV_Object* obj) override { FView->ObjectFreed(obj); }
    void GuestFreed(const TQV_Guest* guest) override { FView->GuestFreed(guest); }

private:
    TQV_ViewControl* FView;
};

bool isKind(const TQV_Object* o, std::initializer_list<TObjectType> kinds)
{
    // A null object is of no kind, so callers can pass the result of a hit test unchecked.
    return o && std::find(kinds.begin(), kinds.end(), o->FObjType) != kinds.end();
}

bool isDraggableKind(const TQV_Object* o)
{
    // The kinds a press in the designer selects and drags. Chairs are missing because MouseDown
    // replaces a chair by its parent before it asks.
    return isKind(o, {qvTable, qvGraphics, qvObjGroup, qvDancefloor, qvShape, qvLabel, qvSegment});
}

TQVRect normalised(TQVRect r)
{
    // The origin moves so that the same area is covered with a positive size: X 100 with width -30
    // becomes X 70 with width 30. Drags to the left or upwards give such rectangles.
    if (r.Width < 0) {
        r.X += r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0) {
        r.Y += r.Height;
        r.Height = -r.Height;
    }
    return r;
}

QRect toQRect(const TQVRect& r) { return QRect(r.X, r.Y, r.Width, r.Height); }

int64_t steadyMs()
{
    // A steady clock, because the panning speed is a distance divided by a time difference, which
    // a change of the system time must not distort.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The cursor numbers of the rotation handles.
int32_t rotateCursor(THitTestRegion r)
{
    switch (r) {
    case htLTRotHandle: return 14;
    case htRTRotHandle: return 15;
    case htRBRotHandle: return 16;
    case htLBRotHandle: return 17;
    case htLRotHandle: return 18;
    case htRRotHandle: return 19;
    case htTRotHandle: return 20;
    case htBRotHandle: return 21;
    default: return 0;
    }
}

bool isRotationRegion(THitTestRegion r)
{
    // The plain corner regions and the object's point rotate like the eight rotation handles,
    // which are recognised by having a cursor number.
    return r == htLT || r == htRT || r == htRB || r == htLB || rotateCursor(r) != 0 || r == htObjPoint;
}

bool isSizingRegion(THitTestRegion r)
{
    // Relies on the order of the enumeration: the sizing handles must stand together from
    // htLTHandle to htBHandle with no other region between them.
    return r >= htLTHandle && r <= htBHandle;
}

} // namespace

// ---------------------------------------------------------------------------------
// Life and binding

TQV_ViewControl::TQV_ViewControl(QWidget* parent, IQVRoomViewHost* host) : QWidget(parent), FHost(host)
{
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill its
    // rectangle itself, and does so even without a room.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held, and the cursor could not
    // follow the handles under the pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Set before the file is read, as these options are also passed as the default for a missing
    // entry.
    FViewOptions = TViewOptions{voSeatNumbers, voGuestRole1, voInfoLabels, voPrintAreas, voGuestLabelsCustom};
    try {
        TUTF8IniFile ini(GetUserConfigPath("qvuser.ini"));
        const std::string text = ini.ReadString("Settings", "RoomViewOptions", ViewOptionsToStr(FViewOptions));
        FViewOptions = StrToViewOptions(text);
    } catch (const std::exception&) {
        // an unreadable settings file leaves the defaults
    }
    // Runs only for panning: startPanning starts it, and TrackingTimerTick stops it once the glide
    // has died down. As a child of the control it is deleted with it.
    FTrackingTimer = new QTimer(this);
    FTrackingTimer->setInterval(15);
    connect(FTrackingTimer, &QTimer::timeout, this, [this] { TrackingTimerTick(); });
    FClock = steadyMs;
    // The watch has a token of its own, apart from FDragToken, so the end of a real drag does not
    // stop the notices about freed objects.
    FWatchToken = StartDrag(std::make_shared<TViewWatch>(this));
}

TQV_ViewControl::~TQV_ViewControl()
{
    // Comes first, while the room is still bound and the watch still runs: it applies the pending
    // transform and hands displaced guests back to their table.
    endSizing();
    if (FDragToken)
        EndDrag(FDragToken);
    EndDrag(FWatchToken);
    // If the room was freed before the control, ObjectFreed has set FObjTree to null, and no call
    // goes to a dead room.
    if (FObjTree && FHost)
        if (IQVTableView* v = FHost->AsTableView())
            FObjTree->RemoveView(v);
}

void TQV_ViewControl::SetObjTree(TQV_Group* room)
{
    // Binding the same room again keeps the selection and a running gesture.
    if (room == FObjTree)
        return;
    // Has to run while FObjTree is still the old room, because endSizing checks the edited object
    // against it and marks that room modified.
    endSizing();
    FSelection.clear();
    // What was remembered belongs to the old room, so the new one starts without a selection, a
    // gesture or a menu object.
    FDraggedObj = FEditObject = FHighlightObj = FBlinkObj = FContextMenuObject = FLastClickedObj = nullptr;
    FDraggedGuest = nullptr;
    FDraggedHelpLine = nullptr;
    FDraggedPrintArea = FContextPrintArea = nullptr;
    FCurrentOp = opNone;
    FObjTree = room;
    update();
}

// Without a host the control counts as a guest view, which keeps the designer's keys and drawing
// tools off.
TViewmode TQV_ViewControl::ViewMode() const { return FHost ? FHost->GetViewMode() : vmGuestMode; }
bool TQV_ViewControl::Designing() const
{
    const TViewmode m = ViewMode();
    return m == vmRoomDesigner || m == vmTableDesigner;
}

void TQV_ViewControl::ObjectFreed(const TQV_Object* obj)
{
    // The room takes its objects with it, so everything is dropped at once. Here and below only
    // addresses are compared, because obj is being destroyed and must not be read.
    if (obj == FObjTree) {
        FObjTree = nullptr;
        FSelection.clear();
        FDraggedObj = FEditObject = FHighlightObj = FBlinkObj = FContextMenuObject = FLastClickedObj = nullptr;
        FDraggedHelpLine = nullptr;
        FDraggedPrintArea = FContextPrintArea = nullptr;
        FCurrentOp = opNone;
        return;
    }
    // FCurrentOp is left as it is, so a gesture can go on with a null pointer; MouseMove and
    // endSizing therefore test FEditObject before they use it.
    for (TQV_Object** slot :
         {&FDraggedObj, &FEditObject, &FHighlightObj, &FBlinkObj, &FContextMenuObject, &FLastClickedObj})
        if (*slot == obj)
            *slot = nullptr;
    std::erase(FSelection, obj);
}

void TQV_ViewControl::GuestFreed(const TQV_Guest* guest)
{
    // A press still waiting to become a drag is cancelled. A drag already under way keeps its
    // state and only loses the guest.
    if (guest == FDraggedGuest) {
        FDraggedGuest = nullptr;
        if (FCurrentOp == opStartDrag)
            FCurrentOp = opNone;
    }
}

bool TQV_ViewControl::inRoom(const TQV_Object* obj) const
{
    if (!obj || !FObjTree)
        return false;
    // Climbs from the object to the room. A label hangs on its owner, so the owner is tried before
    // the parent; the room itself counts as being in the room.
    const TQV_Object* o = obj;
    while (o) {
        if (o == FObjTree)
            return true;
        o = o->GetLabelOwner() ? o->GetLabelOwner() : o->GetParent();
    }
    return false;
}

// Objects that left the room (moved to another tree, taken out) are forgotten too.
void TQV_ViewControl::forgetIfGone()
{
    // inRoom follows the object's own links, so this relies on ObjectFreed having cleared the
    // pointers to deleted objects already.
    for (TQV_Object** slot :
         {&FDraggedObj, &FEditObject, &FHighlightObj, &FBlinkObj, &FContextMenuObject, &FLastClickedObj})
        if (*slot && !inRoom(*slot))
            *slot = nullptr;
    std::erase_if(FSelection, [this](TQV_Object* o) { return !inRoom(o); });
    // TViewWatch hears nothing about print areas and help lines, so a remembered one may already
    // be deleted. The lists are searched for its address, and the remembered pointer itself is not
    // read.
    auto* pas = printAreas();
    auto areaGone = [pas](TPrintAreaItem* a) {
        if (!a || !pas)
            return a != nullptr;
        for (size_t i = 0; i < pas->Count(); ++i)
            if (&pas->GetItems(i) == a)
                return false;
        return true;
    };
    if (areaGone(FDraggedPrintArea))
        FDraggedPrintArea = nullptr;
    if (areaGone(FContextPrintArea))
        FContextPrintArea = nullptr;
    if (FDraggedHelpLine) {
        bool found = false;
        if (THelpLines* hl = HelpLines())
            for (size_t i = 0; i < hl->Count(); ++i)
                found = found || &hl->GetItem(i) == FDraggedHelpLine;
        if (!found)
            FDraggedHelpLine = nullptr;
    }
}

QScrollArea* TQV_ViewControl::scrollBox() const
{
    // QScrollArea puts its widget into the viewport, which makes the scroll area the grandparent.
    // A scroll area as the direct parent is accepted too.
    QWidget* p = parentWidget();
    if (!p)
        return nullptr;
    if (auto* sa = qobject_cast<QScrollArea*>(p))
        return sa;
    return qobject_cast<QScrollArea*>(p->parentWidget());
}

QSize TQV_ViewControl::clientSize() const
{
    // The visible size is wanted here, which differs from the control's own size as soon as
    // FitSize has made it larger than the pane.
    if (QScrollArea* sa = scrollBox())
        return sa->viewport()->size();
    return parentWidget() ? parentWidget()->size() : size();
}

// Asked before the room is changed by arrow keys, new help lines or new print areas. A running
// long job blocks them just like a missing room.
bool TQV_ViewControl::modelEditAllowed() const { return FObjTree && !LongJobActive(); }

void TQV_ViewControl::markModified()
{
    // A bound room passes the change on itself; without one only the event can be marked.
    if (FObjTree)
        FObjTree->RoomChanged();
    else
        SetEventModified();
}

void TQV_ViewControl::invalidateViews()
{
    // The tree reaches the views registered with it; update() covers this control even when it is
    // not one of them or has no room.
    if (FObjTree)
        FObjTree->InvalidateViews();
    update();
}

void TQV_ViewControl::invalidatePixels(const TQVRect& rc)
{
    // The five extra pixels on each side take in frames drawn on the border itself, which would
    // otherwise leave traces.
    update(toQRect(normalised(rc)).adjusted(-5, -5, 5, 5));
}

namespace {
bool hasInfoLabels(TQV_Object* o)
{
    // Searches the whole subtree, because a label of a child moves along when its parent is moved.
    if (o->GetLabelCount() > 0)
        return true;
    for (int32_t i = 0; i < o->GetChildCount(); ++i)
        if (hasInfoLabels(o->GetChild(i)))
            return true;
    return false;
}
} // namespace

std::optional<QRect> TQV_ViewControl::paintedArea(const TQV_ObjectList& objs)
{
    // No result means that the area cannot be told; invalidateMove then repaints the views
    // completely.
    if (!FObjTree || FZoomFactor <= 0)
        return std::nullopt;
    const TViewOptions vo = FViewOptions;
    // Guest labels and links are painted by the guest overlay, which the rectangles of the objects
    // do not cover.
    if (ViewMode() == vmGuestMode &&
        !(vo * TViewOptions{voGuestLabelsFull, voGuestLabelsFirst, voGuestLabelsLast, voGuestLabelsCustom,
                            voNegGuestLinks, voPosGuestLinks})
             .Empty())
        return std::nullopt;
    // Strokes, selection frames and handles stay within this many units of the bounds.
    static constexpr int32_t kMargin = 20;
    // A null QRect is neutral in a union, so the first object sets the area, and an empty list
    // gives an empty area rather than no result.
    QRect area;
    // Children (the seats of a table) may stand out of their parent's bounds.
    std::function<void(TQV_Object*)> add = [&](TQV_Object* o) {
        TQVRect w = normalised(o->GetObjectWorldRect());
        if (o->IsTable()) {
            // A table's chairs may stand out of its rectangle, into its own negative corner.
            const TQVRect b = o->GetBounds();
            // All four corners go through the table's transform, since after a rotation each of
            // them may be the outermost one. The rectangle only grows here.
            TQVAffine m;
            o->GetTransform(m);
            double l = w.X, t = w.Y, r = double(w.X) + w.Width, btm = double(w.Y) + w.Height;
            for (const auto& [cx, cy] : {std::pair{b.X, b.Y}, {b.X + b.Width, b.Y}, {b.X, b.Y + b.Height},
                                         {b.X + b.Width, b.Y + b.Height}}) {
                double x, y;
                m.Map(cx, cy, x, y);
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), btm = std::max(btm, y);
            }
            // The width is measured from the rounded left edge, so rounding cannot cut off the
            // right side: l 10.6 and r 20.2 give X 10 and width 11, which reaches to 21.
            w = {int32_t(std::floor(l)), int32_t(std::floor(t)), int32_t(std::ceil(r - std::floor(l))),
                 int32_t(std::ceil(btm - std::floor(t)))};
        }
        // The margin is in world units and shrinks with the zoom, while the five pixels stay: at
        // zoom 50 both together make 15 pixels on each side.
        const TQVRect px = ViewToScreen(TQVRect{w.X - kMargin, w.Y - kMargin, w.Width + 2 * kMargin,
                                                w.Height + 2 * kMargin});
        area |= toQRect(normalised(px)).adjusted(-5, -5, 5, 5);
        for (int32_t i = 0; i < o->GetChildCount(); ++i)
            add(o->GetChild(i));
    };
    for (TQV_Object* o : objs) {
        // A label is drawn from its object's centre, not from its own place.
        if (o->FObjType == qvLabel || hasInfoLabels(o))
            return std::nullopt;
        add(o);
    }
    return area;
}

std::optional<QRect> TQV_ViewControl::invalidateMove(const std::optional<QRect>& before, const TQV_ObjectList& objs)
{
    // The caller has to take before ahead of the move, as the old place can no longer be worked
    // out now. Repainting both areas removes the old picture and shows the new one.
    const std::optional<QRect> after = before ? paintedArea(objs) : std::nullopt;
    if (!before || !after) {
        invalidateViews();
        return std::nullopt;
    }
    // Other views have a zoom and scroll position of their own, so this control's pixel area means
    // nothing to them and they repaint completely.
    if (FObjTree) {
        IQVTableView* mine = FHost ? FHost->AsTableView() : nullptr;
        for (int32_t i = 0; i < FObjTree->GetViewCount(); ++i)
            if (IQVTableView* v = FObjTree->GetView(i); v && v != mine)
                v->Invalidate();
    }
    update(*before | *after);
    return *before | *after;
}

void TQV_ViewControl::setCursorNumber(int32_t n)
{
    FCursorNumber = n;
    // Negative numbers select system cursors and 0 gives the cursor back to the parent widget; the
    // other numbers are looked up by RoomCursor.
    if (n == -1)
        setCursor(Qt::IBeamCursor);
    else if (n == -2)
        setCursor(Qt::SizeAllCursor);
    else if (n == 0)
        unsetCursor();
    else
        setCursor(RoomCursor(n));
}

// ---------------------------------------------------------------------------------
// Coordinates

TQVPoint TQV_ViewControl::ScreenToView(const TQVPoint& pt) const
{
    // A zoom of 0 or less has no inverse, so the origin is returned. Otherwise the zoom is in
    // percent: pixel 150 at zoom 50 is world position 300.
    if (FZoomFactor <= 0)
        return {};
    return {RoundEven(int64_t(pt.X) * 100.0 / FZoomFactor), RoundEven(int64_t(pt.Y) * 100.0 / FZoomFactor)};
}

TQVSize TQV_ViewControl::ScreenToView(const TQVSize& sz) const
{
    const TQVPoint p = ScreenToView(TQVPoint{sz.Width, sz.Height});
    return {p.X, p.Y};
}

TQVRect TQV_ViewControl::ScreenToView(const TQVRect& rc) const
{
    // The far corner is converted as a point of its own, so the width is the difference of two
    // rounded positions.
    const TQVPoint a = ScreenToView(TQVPoint{rc.X, rc.Y});
    const TQVPoint b = ScreenToView(TQVPoint{rc.X + rc.Width, rc.Y + rc.Height});
    return {a.X, a.Y, b.X - a.X, b.Y - a.Y};
}

TQVPoint TQV_ViewControl::ViewToScreen(const TQVPoint& pt) const
{
    return {RoundEven(int64_t(pt.X) * FZoomFactor / 100.0), RoundEven(int64_t(pt.Y) * FZoomFactor / 100.0)};
}

TQVSize TQV_ViewControl::ViewToScreen(const TQVSize& sz) const
{
    const TQVPoint p = ViewToScreen(TQVPoint{sz.Width, sz.Height});
    return {p.X, p.Y};
}

TQVRect TQV_ViewControl::ViewToScreen(const TQVRect& rc) const
{
    // Converting both corners keeps neighbours joined. At zoom 150 a rectangle from 1 to 2 becomes
    // 2 to 3; scaling its width alone would give 1.5, rounded to 2, and overlap the one starting
    // at 3.
    const TQVPoint a = ViewToScreen(TQVPoint{rc.X, rc.Y});
    const TQVPoint b = ViewToScreen(TQVPoint{rc.X + rc.Width, rc.Y + rc.Height});
    return {a.X, a.Y, b.X - a.X, b.Y - a.Y};
}

TQVPoint TQV_ViewControl::GetPoint(const TQVPoint& pt) const
{
    if (FZoomFactor <= 0)
        return {};
    // Cuts towards zero where ScreenToView rounds: pixel 7 at zoom 200 gives 3 here and 4 there.
    // The 64-bit product keeps large coordinates from overflowing.
    return {int32_t(int64_t(pt.X) * 100 / FZoomFactor), int32_t(int64_t(pt.Y) * 100 / FZoomFactor)};
}

TQVPoint TQV_ViewControl::worldOfPixel(int32_t x, int32_t y) const { return GetPoint(TQVPoint{x, y}); }

QPoint TQV_ViewControl::SCrollPos() const
{
    QScrollArea* sa = scrollBox();
    // Without a scroll area the position reads as 0,0 and setting it does nothing, so panning and
    // painting need no special case.
    return sa ? QPoint(sa->horizontalScrollBar()->value(), sa->verticalScrollBar()->value()) : QPoint();
}

void TQV_ViewControl::SetSCrollPos(const QPoint& pos)
{
    if (QScrollArea* sa = scrollBox()) {
        sa->horizontalScrollBar()->setValue(pos.x());
        sa->verticalScrollBar()->setValue(pos.y());
    }
}

// ---------------------------------------------------------------------------------
// Zoom, size and scrolling

void TQV_ViewControl::SetZoomFactor(int32_t zoom)
{
    // The value is taken as it is; the limits of 10 and 200 are applied where a zoom is worked
    // out. The control is resized before OnZoomChanged runs, so a listener finds the new scroll
    // range.
    FZoomFactor = zoom;
    FitSize();
    update();
    if (OnZoomChanged)
        OnZoomChanged(this);
}

void TQV_ViewControl::SetZoomAction(QAction* action)
{
    FZoomAction = action;
    // Data that is no number gives 0, which painting and hit tests treat as having no zoom.
    if (action)
        SetZoomFactor(action->data().toInt());
}

void TQV_ViewControl::FitSize()
{
    if (!FObjTree || FZoomFactor <= 0)
        return;
    // The room updates its own extent first, because the next line measures it.
    FObjTree->FitSize();
    const TQVSize s = ViewToScreen(TQVSize{FObjTree->GetWidth(), FObjTree->GetHeight()});
    const QSize client = clientSize();
    // Ten pixels are left beyond the room's edge, and the control is at least as large as the
    // pane. A room of 1000 units at zoom 50 wants 510 pixels and gets 800 in a pane of that width.
    const QSize wanted(std::max(s.Width + 10, client.width()), std::max(s.Height + 10, client.height()));
    if (size() == wanted)
        return;
    QScrollArea* sa = scrollBox();
    // Resizing can shift the scroll bars, so the position is kept and set again. Updates are off
    // meanwhile, which hides the jump.
    const QPoint keep = SCrollPos();
    setUpdatesEnabled(false);
    if (sa)
        sa->setUpdatesEnabled(false);
    resize(wanted);
    SetSCrollPos(keep);
    if (sa) {
        sa->setUpdatesEnabled(true);
        sa->update();
    }
    setUpdatesEnabled(true);
    update();
}

void TQV_ViewControl::ScrollRectIntoView(const TQVRect& rc)
{
    QScrollArea* sa = scrollBox();
    if (!sa)
        return;
    // Half the thickness of each scroll bar is added around the rectangle, so it does not end up
    // touching the pane's border.
    const int mh = sa->horizontalScrollBar()->height() / 2, mv = sa->verticalScrollBar()->width() / 2;
    QRect r(rc.X - mh, rc.Y - mv, rc.Width + 2 * mh, rc.Height + 2 * mv);
    r.translate(pos()); // control pixels to the viewport's
    const QSize client = sa->viewport()->size();
    QScrollBar* hb = sa->horizontalScrollBar();
    QScrollBar* vb = sa->verticalScrollBar();
    // left() is negative here, so adding it scrolls back by just the hidden part.
    if (r.left() < 0)
        hb->setValue(hb->value() + r.left());
    else if (r.left() + r.width() > client.width()) {
        // A rectangle wider than the pane is aligned at its left edge. With a pane of 400, left 50
        // and width 600 the right side counts as 450, the bar moves by 50 and the left edge lands
        // at 0.
        int right = r.left() + r.width();
        if (r.width() > client.width())
            right = r.left() + client.width();
        hb->setValue(hb->value() + right - client.width());
    }
    if (r.top() < 0)
        vb->setValue(vb->value() + r.top());
    else if (r.top() + r.height() > client.height()) {
        int bottom = r.top() + r.height();
        if (r.height() > client.height())
            bottom = r.top() + client.height();
        vb->setValue(vb->value() + bottom - client.height());
    }
}

void TQV_ViewControl::ScrollIntoView(TQV_Object* obj)
{
    if (!obj || FZoomFactor <= 0)
        return;
    // Shows 60 world units of surroundings on each side. Near the edge the origin stops at 0 while
    // the size still grows by 120, so more becomes visible on the far side.
    TQVRect r = obj->GetObjectWorldRect();
    r.X = std::max(0, r.X - 60);
    r.Y = std::max(0, r.Y - 60);
    r.Width += 120;
    r.Height += 120;
    auto px = [this](int32_t v) { return int32_t(int64_t(v) * FZoomFactor / 100); };
    ScrollRectIntoView(TQVRect{px(r.X), px(r.Y), px(r.Width), px(r.Height)});
}

TQV_Object* TQV_ViewControl::GetZoomObject(TQV_Object* obj)
{
    // A chair at a table is zoomed together with the table; one that stands directly in the room
    // is zoomed alone.
    if (obj && obj->FObjType == qvChair && obj->GetParent() && !obj->GetParent()->IsRoomRoot())
        return obj->GetParent();
    return obj;
}

// Stays within 10 .. 200: a room object of no size keeps the current zoom, and a
// control without zoom yet answers 100 rather than dividing by it later.
int32_t TQV_ViewControl::ZoomToFit(TQV_Object* obj, TQVRect& rcnew) const
{
    int32_t z = FZoomFactor > 0 ? FZoomFactor : 100;
    if (!obj)
        return z;
    const TQVRect r = obj->GetObjectWorldRect();
    const QSize client = clientSize();
    // The tighter direction decides, so that the whole object fits: 1000 by 200 units in a pane of
    // 500 by 400 pixels give 50 and 200, and 50 is taken.
    if (scrollBox() && r.Width > 0 && r.Height > 0)
        z = std::min(RoundEven(client.width() * 100.0 / r.Width), RoundEven(client.height() * 100.0 / r.Height));
    z = std::clamp(z, 10, 200);
    // The object's place in pixels of the new zoom, not of the current one. For a null object the
    // function has returned before this and rcnew keeps the caller's value.
    rcnew = {RoundEven(int64_t(r.X) * z / 100.0), RoundEven(int64_t(r.Y) * z / 100.0),
             RoundEven(int64_t(r.Width) * z / 100.0), RoundEven(int64_t(r.Height) * z / 100.0)};
    return z;
}

int32_t TQV_ViewControl::ZoomRectangle(const TQVRect& rc, TZoomMode zm, TQVRect& rcnew) const
{
    if (FZoomFactor <= 0)
        return FZoomFactor;
    // A click without a drag leaves an empty band, which would divide by zero below. It zooms by
    // one step around the clicked point instead.
    if (rc.Width == 0 || rc.Height == 0)
        return ZoomStepAt(TQVPoint{rc.X, rc.Y}, zm, rcnew);
    // The band was drawn in pixels of the old zoom, so it goes back to world units before the new
    // zoom is applied.
    const TQVRect w{RoundEven(int64_t(rc.X) * 100.0 / FZoomFactor), RoundEven(int64_t(rc.Y) * 100.0 / FZoomFactor),
                    RoundEven(int64_t(rc.Width) * 100.0 / FZoomFactor),
                    RoundEven(int64_t(rc.Height) * 100.0 / FZoomFactor)};
    int32_t z = FZoomFactor;
    const QSize client = clientSize();
    if (scrollBox()) {
        // Zooming out shrinks the pane's present content into the band: a band of 200 in a pane of
        // 800 at zoom 100 asks for 25, and the larger ratio wins. Zooming in makes the band fill
        // the pane, where the smaller ratio keeps all of it visible; the same band asks for 400
        // and is limited to 200.
        if (zm == zmZoomOut && client.width() > 0 && client.height() > 0)
            z = std::max(RoundEven(double(rc.Width) / client.width() * FZoomFactor),
                         RoundEven(double(rc.Height) / client.height() * FZoomFactor));
        else if (zm == zmZoomIn && w.Width > 0 && w.Height > 0)
            z = std::min(RoundEven(client.width() * 100.0 / w.Width), RoundEven(client.height() * 100.0 / w.Height));
    }
    z = std::clamp(z, 10, 200);
    rcnew = {RoundEven(int64_t(w.X) * z / 100.0), RoundEven(int64_t(w.Y) * z / 100.0),
             RoundEven(int64_t(w.Width) * z / 100.0), RoundEven(int64_t(w.Height) * z / 100.0)};
    return z;
}

int32_t TQV_ViewControl::ZoomStepAt(const TQVPoint& pt, TZoomMode zm, TQVRect& rcnew) const
{
    if (FZoomFactor <= 0)
        return FZoomFactor;
    const TQVPoint c{RoundEven(int64_t(pt.X) * 100.0 / FZoomFactor), RoundEven(int64_t(pt.Y) * 100.0 / FZoomFactor)};
    // The steps are the host's. Without a host the zoom stays, but rcnew is still centred on the
    // point.
    int32_t z = FHost ? FHost->NextZoomStep(FZoomFactor, zm == zmZoomIn) : FZoomFactor;
    z = std::clamp(z, 10, 200);
    const QSize client = clientSize();
    // The visible size in world units at the new zoom; half of it is taken off the point to centre
    // it. A pane of 800 at zoom 200 shows 400 units, so a click at 500 starts the view at 300, and
    // one at 100 starts it at 0.
    const int32_t vw = RoundEven(client.width() * 100.0 / z), vh = RoundEven(client.height() * 100.0 / z);
    const TQVRect w{std::max(0, c.X - vw / 2), std::max(0, c.Y - vh / 2), vw, vh};
    rcnew = {RoundEven(int64_t(w.X) * z / 100.0), RoundEven(int64_t(w.Y) * z / 100.0),
             RoundEven(int64_t(w.Width) * z / 100.0), RoundEven(int64_t(w.Height) * z / 100.0)};
    return z;
}

// ---------------------------------------------------------------------------------
// View options, grid, help lines, print areas

void TQV_ViewControl::SetViewOptions(TViewOptions options)
{
    FViewOptions = options;
    update();
}

void TQV_ViewControl::SetViewOption(TViewOption vopt, bool bOn)
{
    // Options of one group exclude each other: switching one on first removes the rest of its
    // group. Switching an option off touches no other.
    static const TViewOptions labels{voGuestLabelsFull, voGuestLabelsFirst, voGuestLabelsLast, voGuestLabelsCustom};
    static const TViewOptions roles{voGuestRole1, voGuestRole2, voGuestRole3, voSeatOccupied, voSeatOccupied2};
    const TViewOptions old = FViewOptions;
    if (bOn) {
        if (labels.Contains(vopt))
            FViewOptions = FViewOptions - labels;
        else if (roles.Contains(vopt))
            FViewOptions = FViewOptions - roles;
        FViewOptions.Include(vopt);
        if (vopt == voGuestStates)
            if (IQVEventMainForm* mf = GetEventMainForm())
                mf->UpdateGuestScores();
    } else
        FViewOptions.Exclude(vopt);
    // Saved only on a real change and only into a settings file that exists. If writing fails, the
    // option still holds for this control and the failure is just reported.
    if (FViewOptions != old) {
        const std::string path = GetUserConfigPath("qvuser.ini");
        if (std::filesystem::exists(path)) {
            try {
                TUTF8IniFile ini(path);
                ini.WriteString("Settings", "RoomViewOptions", ViewOptionsToStr(FViewOptions));
                ini.UpdateFile();
            } catch (const std::exception& e) {
                std::cerr << "RoomViewOptions not saved: " << e.what() << '\n';
            }
        }
    }
    update();
}

void TQV_ViewControl::SetShowGrid(bool v)
{
    FShowGrid = v;
    update();
}
void TQV_ViewControl::SetGridMod(int32_t v)
{
    // The spacing is used as a divisor when snapping, preparing the grid and placing its image, so
    // 0 must not get in.
    FGridMod = std::max(1, v);
    update();
}
void TQV_ViewControl::SetGridColor(TQVColor v)
{
    FGridColor = v;
    update();
}
void TQV_ViewControl::SetGridUnit(uint8_t v)
{
    FGridUnit = v;
    update();
}

THelpLines* TQV_ViewControl::HelpLines() const { return FObjTree ? FObjTree->GetHelpLines() : nullptr; }
TPrintAreas* TQV_ViewControl::printAreas() const { return FObjTree ? FObjTree->GetPrintAreas() : nullptr; }

void TQV_ViewControl::invalidateHelpLinePos(THelpLineType t, float pos)
{
    // The line is a rectangle without thickness; the adjustment turns it into a strip ten pixels
    // wide across the whole control.
    const int32_t p = RoundEven(pos * FZoomFactor / 100.0);
    if (t == hlVert)
        update(QRect(p, 0, 0, height()).adjusted(-5, -5, 5, 5));
    else
        update(QRect(0, p, width(), 0).adjusted(-5, -5, 5, 5));
}

void TQV_ViewControl::SetHorzHelpLinePos(int32_t v)
{
    if (v == FHorzHelpLinePos)
        return;
    // Both the old and the new place are repainted, otherwise the line would stay visible where it
    // was.
    invalidateHelpLinePos(hlHorz, float(FHorzHelpLinePos));
    FHorzHelpLinePos = v;
    invalidateHelpLinePos(hlHorz, float(v));
}

void TQV_ViewControl::SetVertHelpLinePos(int32_t v)
{
    if (v == FVertHelpLinePos)
        return;
    invalidateHelpLinePos(hlVert, float(FVertHelpLinePos));
    FVertHelpLinePos = v;
    invalidateHelpLinePos(hlVert, float(v));
}

void TQV_ViewControl::SetHorzHelpLine(float value)
{
    // This adds a lasting line to the room, while SetHorzHelpLinePos only moves the single guide
    // line of this control.
    if (FObjTree && modelEditAllowed()) {
        FObjTree->AddHelpLine(hlHorz, value);
        invalidateHelpLinePos(hlHorz, value);
    }
}

void TQV_ViewControl::SetVertHelpLine(float value)
{
    if (FObjTree && modelEditAllowed()) {
        FObjTree->AddHelpLine(hlVert, value);
        invalidateHelpLinePos(hlVert, value);
    }
}

void TQV_ViewControl::invalidatePrintArea(const TPrintAreaItem& pa)
{
    invalidatePixels(ViewToScreen(pa.FAreaRect));
    // Icon and name stand in the top left corner and can reach beyond a small area, so their strip
    // is repainted as well.
    update(QRect(ViewToScreen(pa.FAreaRect).X, ViewToScreen(pa.FAreaRect).Y, 200, 20));
}

// The rubber band is normalised first (a leftward drag gives negative sizes), and
// an empty one adds nothing.
void TQV_ViewControl::AddPrintAreaRect(const TQVRect& selrect, bool)
{
    if (!modelEditAllowed() || FZoomFactor <= 0)
        return;
    const TQVRect px = normalised(selrect);
    // The conversion cuts, so a band smaller than one world unit becomes empty and ends before the
    // name is asked for: one pixel at zoom 200 gives 0.
    const TQVRect w{int32_t(int64_t(px.X) * 100 / FZoomFactor), int32_t(int64_t(px.Y) * 100 / FZoomFactor),
                    int32_t(int64_t(px.Width) * 100 / FZoomFactor), int32_t(int64_t(px.Height) * 100 / FZoomFactor)};
    if (w.Width <= 0 || w.Height <= 0)
        return;
    std::string name;
    if (!RoomViewMainForm().PromptQuery("NAME_PRINTAREA", name))
        return;
    if (!FObjTree)
        return; // the room went while the prompt was open
    FObjTree->AddPrintArea(name, w);
    markModified();
    update();
}

// ---------------------------------------------------------------------------------
// Selection

void TQV_ViewControl::SelectObject(TQV_Object* obj, bool exclusive)
{
    if (!FObjTree)
        return;
    // Selection is held twice, as marks on the objects and as the list here, so both are emptied
    // together. SelectObject(nullptr, true) is therefore the way to select nothing and repaint.
    if (exclusive) {
        FObjTree->ClearSelection();
        FSelection.clear();
    }
    if (obj && inRoom(obj)) {
        // An object must not stand in the list twice, because MoveSelection would then move it
        // twice.
        if (std::find(FSelection.begin(), FSelection.end(), obj) == FSelection.end())
            FSelection.push_back(obj);
        obj->SetSelected(true);
    }
    invalidateViews();
}

void TQV_ViewControl::DeselectObject(TQV_Object* obj)
{
    if (!obj)
        return;
    std::erase(FSelection, obj);
    obj->SetSelected(false);
    invalidateViews();
}

void TQV_ViewControl::ClearSelection()
{
    // Clears the marks of the objects listed here and does not repaint; a caller that wants the
    // change seen has to ask for it.
    for (auto it = FSelection.rbegin(); it != FSelection.rend(); ++it)
        (*it)->SetSelected(false);
    FSelection.clear();
}

void TQV_ViewControl::SelectObjectsInRect(const TQVRect& selrect, bool exclusive)
{
    if (!FObjTree || FZoomFactor <= 0)
        return;
    const TQVRect px = normalised(selrect);
    const TQVRect w{RoundEven(int64_t(px.X) * 100.0 / FZoomFactor), RoundEven(int64_t(px.Y) * 100.0 / FZoomFactor),
                    RoundEven(int64_t(px.Width) * 100.0 / FZoomFactor),
                    RoundEven(int64_t(px.Height) * 100.0 / FZoomFactor)};
    // The old selection goes before the search, so that it cannot remain beside the new one.
    if (exclusive)
        SelectObject(nullptr, true);
    // The hits are gathered first and then selected one by one, so each passes the room and
    // duplicate checks of SelectObject.
    TQV_ObjectList found;
    FObjTree->SelectObjectsInRect(w, found);
    for (TQV_Object* o : found)
        SelectObject(o, false);
}

namespace {
TQV_ObjectList selectedOf(TQV_Group* room, TObjectTypes types)
{
    // The answer comes from the tree and its own selection, not from FSelection, and is empty
    // without a room.
    TQV_ObjectList l;
    if (room)
        room->GetSelection(l, types);
    return l;
}
} // namespace

TQV_ObjectList TQV_ViewControl::SelectedGuests() { return selectedOf(FObjTree, TObjectTypes{qvGuest}); }
TQV_ObjectList TQV_ViewControl::SelectedSeats() { return selectedOf(FObjTree, TObjectTypes{qvChair}); }
TQV_ObjectList TQV_ViewControl::SelectedObjects()
{
    // qvLabel is not in this set, so selected labels do not count in SelectionCount;
    // SelectedLabels returns them.
    return selectedOf(FObjTree, TObjectTypes{qvUnknown, qvGroup, qvChair, qvTable, qvGuest, qvGraphics, qvObjGroup,
                                             qvDancefloor, qvShape, qvSegment});
}
TQV_ObjectList TQV_ViewControl::SelectedLabels() { return selectedOf(FObjTree, TObjectTypes{qvLabel}); }
int32_t TQV_ViewControl::SelectionCount() { return int32_t(SelectedObjects().size()); }

TQVRect TQV_ViewControl::SelectionRect() const
{
    if (FSelection.empty())
        return {};
    // The limits start reversed, so the first object sets all four. They are 64 bits wide because
    // X plus width may pass the int range.
    int64_t L = INT64_MAX, T = INT64_MAX, R = INT64_MIN, B = INT64_MIN;
    for (TQV_Object* o : FSelection) {
        const TQVRect r = normalised(o->FRect);
        L = std::min<int64_t>(L, r.X);
        T = std::min<int64_t>(T, r.Y);
        R = std::max<int64_t>(R, int64_t(r.X) + r.Width);
        B = std::max<int64_t>(B, int64_t(r.Y) + r.Height);
    }
    // Objects without any extent give an empty rectangle, the same answer as no selection.
    if (R <= L || B <= T)
        return {};
    return {int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T)};
}

void TQV_ViewControl::SetBlinkObject(TQV_Object* obj)
{
    // The old object stops blinking before another begins, so at most one blinks for this control.
    // An object outside the room is treated as none.
    if (FBlinkObj)
        FBlinkObj->SetBlinking(false);
    FBlinkObj = obj && inRoom(obj) ? obj : nullptr;
    if (FBlinkObj)
        FBlinkObj->SetBlinking(true);
    else
        update();
}

void TQV_ViewControl::MoveSelection(int32_t dx, int32_t dy)
{
    if (!modelEditAllowed())
        return;
    // Objects taken out of the room since they were selected must not be moved with the rest.
    forgetIfGone();
    if (FSelection.empty())
        return;
    // Has to be taken before the loop, since invalidateMove can only work out the new place
    // itself.
    const std::optional<QRect> before = paintedArea(FSelection);
    for (TQV_Object* o : FSelection)
        o->MoveRelative(dx, dy);
    markModified();
    invalidateMove(before, FSelection);
}

void TQV_ViewControl::SelectNextObject(bool addToSelection)
{
    if (!FObjTree)
        return;
    forgetIfGone();
    TQV_Object* last = FSelection.empty() ? nullptr : FSelection.back();
    TQV_Object* parent = last && last->GetParent() ? last->GetParent() : FObjTree;
    // Goes on from the last entry of the selection and stays among its siblings, so a chair leads
    // to the next chair of the same table. After the last child it starts again with the first.
    TQV_Object* next = last ? parent->GetNextChild(last) : nullptr;
    if (!next)
        next = parent->GetFirstChild();
    if (next)
        SelectObject(next, !addToSelection);
}

void TQV_ViewControl::SelectPreviousObject(bool addToSelection)
{
    if (!FObjTree)
        return;
    forgetIfGone();
    TQV_Object* last = FSelection.empty() ? nullptr : FSelection.back();
    TQV_Object* parent = last && last->GetParent() ? last->GetParent() : FObjTree;
    TQV_Object* prev = last ? parent->GetPreviousChild(last) : nullptr;
    // Before the first child, or without a selection, it goes round to the last one.
    if (!prev)
        prev = parent->GetLastChild();
    if (prev)
        SelectObject(prev, !addToSelection);
}

TQV_Object* TQV_ViewControl::ContextMenuObject() const
{
    // Checked on each call, because the object may have left the room since the menu was opened.
    return inRoom(FContextMenuObject) ? FContextMenuObject : nullptr;
}

TPrintAreaItem* TQV_ViewControl::ContextPrintArea() const
{
    // Searches for the address, as for a forgotten area, so a deleted one gives null and is not
    // read.
    if (TPrintAreas* pas = printAreas())
        for (size_t i = 0; i < pas->Count(); ++i)
            if (&pas->GetItems(i) == FContextPrintArea)
                return FContextPrintArea;
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Hit tests and hints

TQV_Object* TQV_ViewControl::getObjectAt(const TQVPoint& pt) const
{
    if (!FObjTree || FZoomFactor <= 0)
        return nullptr;
    // The point stays in pixels and the tree receives the zoom as a transform instead.
    TQVAffine gt;
    gt.Scale(FZoomFactor / 100.0, FZoomFactor / 100.0);
    int32_t hit = 0;
    TQV_Object* o = FObjTree->GetObjectAt(TQVPointF{float(pt.X), float(pt.Y)}, gt, false, true, hit);
    // Where nothing else lies the room itself can be the answer; callers get null for it and need
    // not tell the two apart.
    return o == FObjTree ? nullptr : o;
}

TQV_Object* TQV_ViewControl::FindObjectAt(const TQVPoint& pt, bool preferSelected) const
{
    if (!FObjTree || FZoomFactor <= 0)
        return nullptr;
    TQVAffine gt;
    gt.Scale(FZoomFactor / 100.0, FZoomFactor / 100.0);
    int32_t hit = 0;
    const TQVPointF p{float(pt.X), float(pt.Y)};
    TQV_Object* o = nullptr;
    // With preferSelected a first search looks for a selected object, so one that lies under
    // another can still be gripped. Only if it finds nothing but the room does the second search
    // take whatever is there.
    if (preferSelected)
        o = FObjTree->GetObjectAt(p, gt, true, false, hit);
    if (!o || o == FObjTree)
        o = FObjTree->GetObjectAt(p, gt, false, false, hit);
    return o == FObjTree ? nullptr : o;
}

TQV_ViewControl::THandleHit TQV_ViewControl::HitTestHandles(const TQVPoint& pt) const
{
    THandleHit h;
    if (!FObjTree || FZoomFactor <= 0)
        return h;
    const TQVPointF w{float(pt.X * 100.0 / FZoomFactor), float(pt.Y * 100.0 / FZoomFactor)};
    // There is no break, so among several selected objects under the point the one selected last
    // wins.
    for (TQV_Object* o : FSelection) {
        TQVPointF objpt, offs;
        THitTestRegion r = htNone;
        if (o->HitTest(w, objpt, offs, r) && r != htNone) {
            h.Region = r;
            h.Object = o;
            h.Point = objpt;
        }
    }
    // Handles of selected objects come before help lines, and those before print areas, so an
    // object on top of a line can still be sized.
    if (h.Region != htNone)
        return h;
    if (THelpLines* hl = HelpLines()) {
        for (size_t i = 0; i < hl->Count(); ++i) {
            THelpLineItem& l = hl->GetItem(i);
            // The reach is just under 2 world units and so changes on the screen with the zoom,
            // unlike that of the print areas below.
            if (l.HelpLineType == hlHorz && std::fabs(w.Y - l.Position) < 2) {
                h = {htHorzHelpLine, nullptr, &l, nullptr, TQVPointF{w.X, l.Position}};
                return h;
            }
            if (l.HelpLineType == hlVert && std::fabs(w.X - l.Position) < 2) {
                h = {htVertHelpLine, nullptr, &l, nullptr, TQVPointF{l.Position, w.Y}};
                return h;
            }
        }
    }
    if (TPrintAreas* pas = printAreas()) {
        // Two and sixteen pixels in world units: at zoom 50 they are 4 and 32. The larger one
        // matches the icon that drawPrintAreas paints.
        const float t = 200.0f / FZoomFactor, icon = 1600.0f / FZoomFactor;
        for (size_t i = 0; i < pas->Count(); ++i) {
            TPrintAreaItem& a = pas->GetItems(i);
            const float L = float(a.FAreaRect.X), T = float(a.FAreaRect.Y), W = float(a.FAreaRect.Width),
                        H = float(a.FAreaRect.Height);
            // Fills the result and returns true, so that it can stand last in a condition and run
            // only when the test before it holds.
            auto hit = [&](THitTestRegion r, TQVPointF p) {
                h = {r, nullptr, nullptr, &a, p};
                return true;
            };
            // A side counts only between its two ends. The icon is tested after all four sides, so
            // close to the corner the border wins over it.
            if (T < w.Y && w.Y < T + H) {
                if (std::fabs(w.X - L) < t && hit(htPrintAreaLeft, TQVPointF{L, w.Y}))
                    return h;
                if (std::fabs(w.X - (L + W)) < t && hit(htPrintAreaRight, TQVPointF{L + W, w.Y}))
                    return h;
            }
            if (L < w.X && w.X < L + W) {
                if (std::fabs(w.Y - T) < t && hit(htPrintAreaTop, TQVPointF{w.X, T}))
                    return h;
                if (std::fabs(w.Y - (T + H)) < t && hit(htPrintAreaBottom, TQVPointF{w.X, T + H}))
                    return h;
            }
            if (L < w.X && w.X < L + icon && T < w.Y && w.Y < T + icon && hit(htPrintAreaHandle, w))
                return h;
        }
    }
    return h;
}

bool TQV_ViewControl::DoShowHint(const QPoint& pt, TRoomHint& hint)
{
    if (!FObjTree)
        return false;
    TQV_Object* obj = getObjectAt(TQVPoint{pt.x(), pt.y()});
    if (!obj)
        return false;
    auto px = [this](const TQVRect& r) { return toQRect(ViewToScreen(r)); };
    if (auto* seat = dynamic_cast<TQV_Seat*>(obj)) {
        hint.CursorRect = px(seat->GetObjectWorldRect());
        const TQVPoint hp = seat->GetHintPos();
        hint.Pos = QPoint(int32_t(int64_t(hp.X) * FZoomFactor / 100), int32_t(int64_t(hp.Y) * FZoomFactor / 100));
        if (TQV_Guest* g = seat->GetGuest()) {
            hint.Text = g->GetGuestName() + "\n" + seat->GetDisplayName();
            // CheckTicket being false adds the line about the printed ticket; MouseDown uses the
            // same test to refuse dragging such a guest.
            if (!g->CheckTicket())
                hint.Text += "\n" + GetUILText("PROMPT_TEXTS", "TICKET_PRINTED", "Ticket has been printed");
            return true;
        }
        hint.Text = GetUILText("PROMPT_TEXTS", "EMPTY_SEAT", "This seat is empty") + "\n" + seat->GetDisplayName();
        if (seat->FSeatRole > 0)
            if (IQVRole* role = FindRole(seat->FSeatRole)) {
                hint.Text += "\n" + GetUILText("PROMPT_TEXTS", "SEAT_ROLE", "Compatible Role(s):") + "\n" +
                             role->GetDisplayName();
                // Each compatible role adds a line and one second of reading time: three of them
                // make 13 seconds with the 10 that event() gives.
                if (auto* r = dynamic_cast<TQV_Role*>(role); r && r->IsGroup())
                    for (TQV_Role* c : r->GetCompatRoleList()) {
                        hint.Text += "\n" + c->GetDisplayName();
                        hint.ExtraHideMs += 1000;
                    }
            }
        // An empty seat that is hidden or blocked gets no hint, although its text has been put
        // together by now.
        return !seat->HasFlag(sfHidden) && !seat->HasFlag(sfBlocked);
    }
    if (obj->IsTable()) {
        hint.Text = obj->GetDisplayName();
        hint.CursorRect = px(obj->GetObjectWorldRect());
        // A table can be large, so its hint appears at the pointer, while a seat has a place of
        // its own for it.
        hint.Pos = pt;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Tools and snapping

void TQV_ViewControl::SetCurrentEditMode(TRoomEditMode mode)
{
    // Only the tool and its cursor change; FCurrentOp is left alone, so a running gesture is not
    // ended from here.
    FCurrentEditMode = mode;
    switch (mode) {
    case remSelect: setCursorNumber(0); break;
    case remLine: setCursorNumber(4); break;
    case remRect:
    case remRoundRect: setCursorNumber(5); break;
    case remOval: setCursorNumber(6); break;
    case remText:
    case remLabel: setCursorNumber(-1); break;
    case remImage: setCursorNumber(9); break;
    case remZoomObj: setCursorNumber(11); break;
    case remZoomRect: setCursorNumber(13); break;
    case remPrintArea: setCursorNumber(26); break;
    case remPanning:
    case remPanningTemp: setCursorNumber(-2); break;
    }
}

bool TQV_ViewControl::SnapPointF(TQVPointF& pt) const
{
    // Holding Shift switches off both kinds of snapping. FShiftDown comes from the latest mouse
    // press, move or release.
    if (FShiftDown)
        return false;
    bool snapped = false;
    if (FMagnetModes.Contains(mmGridMagnetic) && FShowGrid) {
        // The snap distance is 5 units times FGridMod, half that of the drawn lines, so points
        // midway between two lines catch too. With FGridMod 2 a value of 14 goes to 10 and 15 goes
        // to 20.
        const int32_t s = 5 * FGridMod, h = s / 2;
        auto snap = [&](float& v) {
            const int32_t n = RoundEven(v);
            // Adding s before the second modulo keeps the remainder positive left of the origin:
            // -3 with s 10 gives 7, so base is -10 and the candidate 0.
            const int32_t r = ((n % s) + s) % s;
            const int32_t base = n - r;
            const int32_t cand = r >= h ? base + s : base;
            if (std::fabs(cand - v) <= h) {
                // A point already on the grid does not count as snapped.
                snapped = snapped || cand != v;
                v = float(cand);
            }
        };
        snap(pt.X);
        snap(pt.Y);
    }
    if (FMagnetModes.Contains(mmHelpLineMagnetic) && FZoomFactor > 0)
        if (THelpLines* hl = HelpLines()) {
            // Five pixels in world units, 10 at zoom 50. Help lines come after the grid and can
            // override it, and on each axis the first line within reach wins.
            const float reach = 5.0f * 100 / FZoomFactor;
            bool doneX = false, doneY = false;
            for (size_t i = 0; i < hl->Count(); ++i) {
                const THelpLineItem& l = hl->GetItem(i);
                if (!doneX && l.HelpLineType == hlVert && std::fabs(pt.X - l.Position) <= reach) {
                    pt.X = l.Position;
                    doneX = snapped = true;
                }
                if (!doneY && l.HelpLineType == hlHorz && std::fabs(pt.Y - l.Position) <= reach) {
                    pt.Y = l.Position;
                    doneY = snapped = true;
                }
            }
        }
    return snapped;
}

bool TQV_ViewControl::SnapPoint(TQVPoint& pt) const
{
    TQVPointF f{float(pt.X), float(pt.Y)};
    // When nothing caught, pt is left as it was and not even rounded.
    if (!SnapPointF(f))
        return false;
    pt = {RoundEven(f.X), RoundEven(f.Y)};
    return true;
}

bool TQV_ViewControl::SnapObject(TQV_Object* obj) const
{
    if (!obj || FMagnetModes.Empty())
        return false;
    TQVPoint p = obj->GetTopLeft();
    const TQVPoint old = p;
    // True is returned only if the object really moved; one whose corner is already in place is
    // left alone.
    if (!SnapPoint(p) || p == old)
        return false;
    obj->MoveAbsolute(p.X, p.Y);
    return true;
}

// ---------------------------------------------------------------------------------
// Painting

void TQV_ViewControl::prepareGrid()
{
    const QSize client = clientSize();
    // The image is reused until the pane's size, the zoom, the spacing or the colour changes.
    // Scrolling needs no new one, because paintEvent only shifts it.
    if (FGridImage && FCachedGridImageSize == client && FCachedGridImageZoomFactor == FZoomFactor &&
        FCachedGridMod == FGridMod && FCachedGridColor == FGridColor)
        return;
    // s is the length of 10 world units in pixels, 5 at zoom 50.
    const double s = FZoomFactor * 10 / 100.0;
    // The image is larger than the pane by more than one grid cell on each side, so no gap opens
    // when it is shifted by up to two cells.
    const int32_t pad = RoundEven(FGridMod * s) + 10;
    const int32_t w = client.width() + 2 * pad, h = client.height() + 2 * pad;
    FGridImage = GetGraphicsFactory()->CreateBitmap(std::max(1, w), std::max(1, h), 0);
    SetGridPenColor(FGridColor);
    FCachedGridImageSize = client;
    FCachedGridImageZoomFactor = FZoomFactor;
    FCachedGridMod = FGridMod;
    FCachedGridColor = FGridColor;
    IQVCanvasPtr c = GetGraphicsFactory()->CreateCanvasFromImage(FGridImage);
    c->Clear(0x00FFFFFF);
    if (s <= 0)
        return;
    // Each position is calculated from its index and not added up, so no rounding error builds up
    // across the image.
    for (int32_t t = 0; t <= RoundEven(w / s); ++t)
        if (t % FGridMod == 0)
            c->DrawLine(GridPen, float(t * s), 0.0f, float(t * s), float(h));
    for (int32_t t = 0; t <= RoundEven(h / s); ++t)
        if (t % FGridMod == 0)
            c->DrawLine(GridPen, 0.0f, float(t * s), float(w), float(t * s));
}

void TQV_ViewControl::drawPrintAreas(const IQVCanvasPtr& cvs)
{
    TPrintAreas* pas = printAreas();
    if (!pas)
        return;
    for (size_t i = 0; i < pas->Count(); ++i) {
        const TPrintAreaItem& a = pas->GetItems(i);
        // Drawn in pixels after the transform has been reset, so the icon and the name keep their
        // size at each zoom.
        const TQVRect r = ViewToScreen(a.FAreaRect);
        cvs->DrawRectangle(NavyDashDotHairPen, r);
        if (PrintAreaImage)
            cvs->DrawImage(PrintAreaImage, TQVRect{r.X, r.Y, 16, 16});
        cvs->DrawString(a.FAreaName, Arial11PxFont, TQVPointF{float(r.X + 18), float(r.Y + 1)}, BlackTextBrush);
    }
}

void TQV_ViewControl::paintEvent(QPaintEvent* e)
{
    QElapsedTimer timer;
    timer.start();
    const TViewmode mode = ViewMode();
    SetPaintViewMode(mode);
    const TViewOptions vo = FViewOptions;
    QPainter painter(this);
    // Comes before the early return, since Qt leaves the old pixels in place when there is no room
    // to draw.
    painter.fillRect(e->rect(), palette().color(QPalette::Base));
    if (!FObjTree || FZoomFactor <= 0 || !GetGraphicsFactory())
        return;
    // The shared pens and brushes are made on the first paint that finds a graphics factory.
    if (!GridPen)
        InitDrawingObjects();
    painter.setClipRect(e->rect());
    IQVCanvasPtr cvs = CreateCanvasOnPainter(painter);
    const QPoint sp = SCrollPos();
    const int32_t sx = sp.x(), sy = sp.y();
    if (FShowGrid) {
        prepareGrid();
        // The image starts on a multiple of the cell, so the lines stay with the room while it
        // scrolls: cell 50 and scroll 120 give 120 - 50 - 20 = 50.
        const int32_t cell = std::max(1, RoundEven(FGridMod * FZoomFactor * 10 / 100.0));
        cvs->SetSmoothingMode(TQVSmoothingMode(3));
        cvs->SetInterpolationMode(TQVInterpolationMode(0));
        cvs->DrawImage(FGridImage, sx - cell - (sx % cell), sy - cell - (sy % cell));
    }
    // Only one guide line is drawn at a time, the horizontal one first; a position of 0 means that
    // there is none.
    if (FHorzHelpLinePos > 0) {
        const float y = FHorzHelpLinePos * FZoomFactor / 100.0f;
        cvs->DrawLine(GreyDotHairPen, 0.0f, y, float(width()), y);
    } else if (FVertHelpLinePos > 0) {
        const float x = FVertHelpLinePos * FZoomFactor / 100.0f;
        cvs->DrawLine(GreyDotHairPen, x, 0.0f, x, float(height()));
    }
    if (mode == vmRoomDesigner || mode == vmTableDesigner)
        if (THelpLines* hl = HelpLines())
            for (size_t i = 0; i < hl->Count(); ++i) {
                const THelpLineItem& l = hl->GetItem(i);
                const float p = FZoomFactor * l.Position / 100.0f;
                if (l.HelpLineType == hlVert)
                    cvs->DrawLine(GreyDotHairPen, p, 0.0f, p, float(height()));
                else
                    cvs->DrawLine(GreyDotHairPen, 0.0f, p, float(width()), p);
            }
    cvs->SetTextRenderingHint(TQVTextRenderingHint(4));
    if (FZoomFactor < 100)
        cvs->SetInterpolationMode(TQVInterpolationMode(2));
    // From here to ResetTransform everything is drawn in world units.
    cvs->ScaleTransform(FZoomFactor / 100.0f, FZoomFactor / 100.0f);
    cvs->SetSmoothingMode(TQVSmoothingMode(4));
    QRect visible = e->rect();
    if (QScrollArea* sa = scrollBox())
        visible = visible.intersected(QRect(QPoint(sx, sy), sa->viewport()->size()));
    TQVRect clip;
    const TQVRect* clipPtr = nullptr;
    if (!visible.isEmpty()) {
        // The part to repaint in world units, widened by 5 on each side so that rounding cannot
        // cut off an object at its border.
        clip = {RoundEven(visible.x() * 100.0 / FZoomFactor) - 5, RoundEven(visible.y() * 100.0 / FZoomFactor) - 5,
                RoundEven(visible.width() * 100.0 / FZoomFactor) + 10,
                RoundEven(visible.height() * 100.0 / FZoomFactor) + 10};
        clipPtr = &clip;
    }
    // Two passes over the tree, so the selection marks lie above all objects and not just above
    // their own.
    FObjTree->DrawGPObject(cvs, 0, 0, vo, dsScreenRender, clipPtr);
    FObjTree->DrawGPObject(cvs, 0, 0, vo, dsSelectionRender, clipPtr);
    if (mode == vmGuestMode &&
        !(vo * TViewOptions{voGuestLabelsFull, voGuestLabelsFirst, voGuestLabelsLast, voNegGuestLinks,
                            voPosGuestLinks, voGuestLabelsCustom})
             .Empty())
        DrawGuestOverlay(*FObjTree, cvs, 0, 0, vo, clipPtr);
    // The room designer shows info labels whatever the option says, as they are edited there.
    if (mode == vmRoomDesigner || vo.Contains(voInfoLabels))
        FObjTree->DrawInfoLabels(cvs, 0, 0);
    cvs->ResetTransform();
    if ((mode == vmGuestMode || mode == vmRoomDesigner) && vo.Contains(voPrintAreas))
        drawPrintAreas(cvs);
    // A selection band exists only in the designers, while the bands for zooming and new print
    // areas are drawn in guest mode too.
    const bool band = (Designing() && (FCurrentOp == opSelecting || FCurrentOp == opZooming ||
                                                  FCurrentOp == opPrintArea)) ||
                      (mode == vmGuestMode && (FCurrentOp == opZooming || FCurrentOp == opPrintArea));
    if (band)
        cvs->DrawRectangle(MaroonDashPen, normalised(FSelectionRect));
    // The canvas draws through the painter, so it has to be released while the painter still
    // exists.
    cvs.reset();
    if (std::getenv("QV_RENDER_TRACE"))
        std::cerr << "Render Duration: " << timer.elapsed() << '\n';
}

// ---------------------------------------------------------------------------------
// Mouse

TQV_ViewControl::TShift TQV_ViewControl::shiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b, bool dbl)
{
    // In a release event Qt no longer lists the released button, so the left flag is false in
    // MouseUp after a left click.
    return {bool(m & Qt::ShiftModifier), bool(m & Qt::AltModifier), bool(m & Qt::ControlModifier),
            bool(b & Qt::LeftButton), dbl};
}

void TQV_ViewControl::mousePressEvent(QMouseEvent* e)
{
    FShiftDown = e->modifiers() & Qt::ShiftModifier;
    // An exception must not travel through Qt's event loop, so it is reported here and the press
    // is given up.
    try {
        MouseDown(e->button(), shiftOf(e->modifiers(), e->buttons()), e->position().toPoint().x(),
                  e->position().toPoint().y());
    } catch (const std::exception& ex) {
        std::cerr << "room view: " << ex.what() << '\n';
    }
}

void TQV_ViewControl::mouseDoubleClickEvent(QMouseEvent* e)
{
    MouseDown(e->button(), shiftOf(e->modifiers(), e->buttons(), true), e->position().toPoint().x(),
              e->position().toPoint().y());
}

void TQV_ViewControl::mouseMoveEvent(QMouseEvent* e)
{
    FShiftDown = e->modifiers() & Qt::ShiftModifier;
    try {
        MouseMove(shiftOf(e->modifiers(), e->buttons()), e->position().toPoint().x(), e->position().toPoint().y());
    } catch (const std::exception& ex) {
        std::cerr << "room view: " << ex.what() << '\n';
    }
}

void TQV_ViewControl::mouseReleaseEvent(QMouseEvent* e)
{
    FShiftDown = e->modifiers() & Qt::ShiftModifier;
    try {
        MouseUp(e->button(), shiftOf(e->modifiers(), e->buttons()), e->position().toPoint().x(),
                e->position().toPoint().y());
    } catch (const std::exception& ex) {
        std::cerr << "room view: " << ex.what() << '\n';
    }
}

void TQV_ViewControl::MouseDown(Qt::MouseButton button, TShift shift, int32_t x, int32_t y)
{
    // A press stops the blinking and takes the focus even where everything after it is refused.
    SetBlinkObject(nullptr);
    setFocus();
    // Qt sends an ordinary press and release before the double click, so the work of a click has
    // been done by then.
    if (shift.Double || !FObjTree || FZoomFactor <= 0)
        return;
    // Decision of the long jobs: while one runs, the view edits nothing.
    if (LongJobActive())
        return;
    forgetIfGone();
    // A sizing whose mouse-up never came (lost grab) still hands its guests back.
    if (FCurrentOp == opSizing || FCurrentOp == opRotating)
        endSizing();
    const TQVPoint pt{x, y};
    if (button == Qt::RightButton && FViewOptions.Contains(voPrintAreas)) {
        const THandleHit h = HitTestHandles(pt);
        // Only a right press on the area's icon makes it the menu's area; one anywhere else
        // forgets the earlier area.
        FContextPrintArea = h.Region == htPrintAreaHandle ? h.PrintArea : nullptr;
    }
    if (button != Qt::LeftButton)
        return;
    const TViewmode mode = ViewMode();
    const TRoomEditMode tool = FCurrentEditMode;
    // Guest mode shares this branch with the zoom, print area and panning tools, which work alike
    // in the designers. It returns at its end, so the code after it handles only the designers'
    // editing tools.
    if (mode == vmGuestMode || tool == remZoomObj || tool == remZoomRect || tool == remPrintArea ||
        tool == remPanning || tool == remPanningTemp) {
        TQV_Object* obj = getObjectAt(pt);
        FLastClickedObj = obj;
        // Shift with the selection tool pans until the button is released; endPanning then returns
        // to the selection tool and sets the host's buttons back.
        if (tool == remSelect && shift.Shift) {
            SetCurrentEditMode(remPanningTemp);
            if (FHost) {
                FHost->SetToolChecked("TOOL_SELECT", false);
                FHost->SetToolChecked("TOOL_PANNING", true);
            }
        }
        // Reads FCurrentEditMode and not tool, because tool still holds the value from before the
        // switch just above.
        if (FCurrentEditMode == remPanning || FCurrentEditMode == remPanningTemp)
            startPanning(QPoint(x, y));
        else if (tool == remZoomObj)
            FCurrentOp = opZoomObject;
        else if (tool == remPrintArea) {
            // The band starts without a size at the pressed pixel, and each move measures it anew
            // from this point.
            FSelectionStartPt = pt;
            FSelectionRect = {x, y, 0, 0};
            FCurrentOp = opPrintArea;
            setCursorNumber(26);
        } else if (tool == remZoomRect) {
            FSelectionStartPt = pt;
            FSelectionRect = {x, y, 0, 0};
            FCurrentOp = opZooming;
            FZoomMode = shift.Ctrl ? zmZoomOut : zmZoomIn;
            setCursorNumber(shift.Ctrl ? 12 : 13);
        } else if (auto* seat = dynamic_cast<TQV_Seat*>(obj)) {
            TQV_Guest* g = seat->GetGuest();
            IQVEventHost* h = GetEventHost();
            // A guest can be dragged only if CheckTicket agrees and the user may change the
            // seating; without an event host that right is not asked for. The drag itself waits
            // for MouseMove.
            if (g && g->CheckTicket() && (!h || h->IsUserAuthorized("Auth_seating_modify"))) {
                FDraggedGuest = g;
                FCurrentOp = opStartDrag;
                FDragStartPos = pt;
            }
        } else if (obj && obj->FObjType == qvLabel) {
            // Ctrl takes the label out of the selection, Shift adds it, and a plain click makes it
            // the only one.
            if (shift.Ctrl)
                DeselectObject(obj);
            else
                SelectObject(obj, !shift.Shift);
        } else if (tool == remSelect && FViewOptions.Contains(voPrintAreas)) {
            // Reached only when no seat or label lies under the point, so these take the press
            // before a print area's border does.
            const THandleHit h = HitTestHandles(pt);
            if (h.PrintArea) {
                FDraggedPrintArea = h.PrintArea;
                FCurrentOp = opPrintAreaModify;
                switch (h.Region) {
                case htPrintAreaLeft: FPrintAreaHandle = pahLeft; setCursorNumber(22); break;
                case htPrintAreaRight: FPrintAreaHandle = pahRight; setCursorNumber(22); break;
                case htPrintAreaTop: FPrintAreaHandle = pahTop; setCursorNumber(23); break;
                case htPrintAreaBottom: FPrintAreaHandle = pahBottom; setCursorNumber(23); break;
                default: FPrintAreaHandle = pahIcon; break;
                }
            }
        }
        return;
    }

    // Room designer.
    TQV_Object* obj = FindObjectAt(pt, !shift.Shift);
    // In the designer a chair is handled through its parent, so pressing a chair grips the whole
    // table.
    if (obj && obj->FObjType == qvChair && obj->GetParent())
        obj = obj->GetParent();
    FLastClickedObj = obj;
    // A drag state left from before would fail the tests for opNone further down, and the press
    // could start nothing.
    if (FCurrentOp == opDragging)
        FCurrentOp = opNone;
    const TQVPoint wpt = worldOfPixel(x, y);
    if (tool == remSelect) {
        const THandleHit h = HitTestHandles(pt);
        // Handles count only while something is selected. They are tested before help lines, print
        // areas and a new selection, as they lie on top of the object.
        const bool anySelected = !FSelection.empty();
        if (anySelected && h.Object && isRotationRegion(h.Region)) {
            // MouseMove takes the pointer's angle around this centre, less the start angle, plus
            // the object's own angle. Keeping both values here stops the object from jumping when
            // it is first gripped.
            FRotationCenter = h.Object->GetCenterPt();
            FAngleOffset = float(h.Object->GetAngle());
            FStartAngle =
                AngleBetweenPoints(FRotationCenter, TQVPointF{float(x * 100.0 / FZoomFactor), float(y * 100.0 / FZoomFactor)});
            FSizingHandle = h.Region;
            FEditObject = h.Object;
            FEditIsNew = false;
            // Opens the edit that ApplyEditTransform in endSizing completes, so the two belong
            // together on each way out of the gesture.
            h.Object->PrepareEditTransform();
            FCurrentOp = opRotating;
            SelectObject(h.Object, true);
            return;
        }
        if (anySelected && h.Object && isSizingRegion(h.Region)) {
            FSizingStartPt = wpt;
            FEditObject = h.Object;
            FEditIsNew = false;
            FSizingHandle = h.Region;
            h.Object->PrepareEditTransform();
            FCurrentOp = opSizing;
            // Sizing works on one object, so it becomes the only selected one.
            SelectObject(h.Object, true);
            return;
        }
        if (anySelected && h.Object && (h.Region == htP1Handle || h.Region == htP2Handle)) {
            FEditObject = h.Object;
            FEditIsNew = false;
            FSizingHandle = h.Region;
            FCurrentOp = opLineSizing;
            return;
        }
        // There is no return here: the press goes on to the selection code, so a click with Ctrl
        // still deselects the object. The drag state set now keeps a selection band from starting.
        if (anySelected && h.Object && h.Region == htSelArea) {
            FDraggedObj = h.Object;
            FCurrentOp = opStartDrag;
            FDragStartPos = FLastDragPos = pt;
        }
        if (h.HelpLine) {
            FDraggedHelpLine = h.HelpLine;
            // Lets the release tell a moved line from one that was merely clicked.
            FHelpLineStartPos = h.HelpLine->Position;
            FCurrentOp = opHelpLineDrag;
            setCursorNumber(h.Region == htHorzHelpLine ? 23 : 22);
            return;
        }
        if (FViewOptions.Contains(voPrintAreas) && h.PrintArea) {
            FDraggedPrintArea = h.PrintArea;
            FCurrentOp = opPrintAreaModify;
            switch (h.Region) {
            case htPrintAreaLeft: FPrintAreaHandle = pahLeft; setCursorNumber(22); break;
            case htPrintAreaRight: FPrintAreaHandle = pahRight; setCursorNumber(22); break;
            case htPrintAreaTop: FPrintAreaHandle = pahTop; setCursorNumber(23); break;
            case htPrintAreaBottom: FPrintAreaHandle = pahBottom; setCursorNumber(23); break;
            default: FPrintAreaHandle = pahIcon; setCursorNumber(23); break;
            }
            return;
        }
        if (isDraggableKind(obj)) {
            if (shift.Ctrl)
                DeselectObject(obj);
            else
                SelectObject(obj, !shift.Shift);
        } else if (FCurrentOp == opNone) {
            // A press on empty ground starts a band; with Shift the present selection stays and
            // the band adds to it.
            if (!shift.Shift)
                SelectObject(nullptr, true);
            invalidateViews();
            FSelectionStartPt = pt;
            FSelectionRect = {x, y, 0, 0};
            FCurrentOp = opSelecting;
        }
    } else if (tool == remLine || tool == remRect || tool == remRoundRect || tool == remOval ||
               (tool == remText && mode == vmTableDesigner)) {
        // The starting point is snapped in the same way as the moving end, so a shape can have
        // both corners on the grid.
        TQVPoint p = wpt;
        SnapPoint(p);
        std::unique_ptr<TQV_Object> o = NewDrawnObject(tool, p);
        if (!o)
            return;
        // The tree owns the object from now on. FEditIsNew tells the release to remove it again if
        // it is left without a size.
        FEditObject = FObjTree->AddChild(std::move(o));
        FEditIsNew = true;
        FCurrentOp = opDrawing;
        return;
    } else if (tool == remText) {
        TQVPoint p = wpt;
        SnapPoint(p);
        // Text in the room comes finished from a dialog, as a picture does, so no drawing gesture
        // follows.
        placeText(p);
        return;
    } else if (tool == remImage) {
        TQVPoint p = wpt;
        SnapPoint(p);
        placePicture(p);
        return;
    }
    // If nothing else claimed the press, the object under it is made ready for a drag, which also
    // lets an object be selected and moved in one go.
    if (FCurrentOp == opNone && isDraggableKind(obj)) {
        FDraggedObj = obj;
        FCurrentOp = opStartDrag;
        FDragStartPos = FLastDragPos = pt;
    }
}

std::unique_ptr<TQV_Object> TQV_ViewControl::NewDrawnObject(TRoomEditMode tool, const TQVPoint& p)
{
    // A line begins with both ends on p and a shape with size 0; MouseMove then pulls them out.
    if (tool == remLine)
        return std::make_unique<TQV_LineObject>(p.X, p.Y, p.X, p.Y, FCurrentLineColor, FCurrentLineWidth);
    // With null MouseDown gives up the press without changing the room.
    if (tool == remText)
        return nullptr;
    return TQV_ShapeObject::CreateShapeNew(tool == remRect        ? shdtRect
                                           : tool == remRoundRect ? shdtRoundRect
                                                                  : shdtEllipse,
                                           p.X, p.Y, 0, 0, FCurrentLineColor, FCurrentFillColor, FCurrentLineWidth);
}

std::unique_ptr<TQV_Object> TQV_ViewControl::NewPictureObject(const TQVPoint& p, const std::string& name,
                                                              const std::string& path)
{
    // Sized from the file itself, not from a picture of that name read earlier.
    IQVImagePtr image = LoadImageFile(path);
    // A picture that cannot be read or has no size still gives an object, with its name and size
    // 0, and no image attached.
    const bool sized = image && image->GetWidth() > 0 && image->GetHeight() > 0;
    auto img = std::make_unique<TQV_ImageObject>(p.X, p.Y, sized ? int32_t(image->GetWidth()) : 0,
                                                 sized ? int32_t(image->GetHeight()) : 0, name);
    if (sized)
        img->FImage = image;
    return img;
}

void TQV_ViewControl::placeText(const TQVPoint& p)
{
    TNewTextValues values;
    // The room and the long job are tested after the dialog returns, because either may have
    // changed while it was open.
    if (!RoomViewMainForm().EditText(values) || values.Text.empty() || !FObjTree || LongJobActive())
        return;
    auto t = std::make_unique<TQV_TextObject>(p.X, p.Y, values.Text, values.FontName, values.FontSize,
                                              values.FontStyle, values.FontColor, values.Alignment);
    TQV_Object* added = FObjTree->AddChild(std::move(t));
    added->UpdateObject();
    SelectObject(added, true);
    FCurrentOp = opNone;
    markModified();
    FitSize();
    invalidateViews();
}

// Documents may name only pictures inside the images folders, so a picture chosen
// anywhere is copied into the user's images folder and kept by its base name.
void TQV_ViewControl::placePicture(const TQVPoint& p)
{
    std::string file;
    // As with the text dialog, the room is tested only after the user has answered.
    if (!RoomViewMainForm().SelectImagePath(file) || file.empty() || !FObjTree || LongJobActive())
        return;
    // Never over another picture of that name: other rooms and events may show it.
    std::string name;
    try {
        // The returned name is what the object stores. If copying fails, nothing has been added to
        // the room yet.
        name = CopyToUserImages(file);
    } catch (const std::exception& e) {
        TQVLogger::Log(e.what());
        RoomViewMainForm().PromptError("IMAGE_COPY_FAILED", file);
        return;
    }
    TQV_Object* added = FObjTree->AddChild(NewPictureObject(p, name, GetUserImagePath(name)));
    SelectObject(added, true);
    FCurrentOp = opNone;
    markModified();
    // The new picture may reach beyond the room's present extent, so the control is fitted to it.
    FitSize();
    invalidateViews();
}

void TQV_ViewControl::hoverCursor(int32_t x, int32_t y, bool printAreasOnly)
{
    const THandleHit h = HitTestHandles(TQVPoint{x, y});
    THitTestRegion r = h.Region;
    // For a rotated picture or shape the region is turned along, so the arrow matches the side as
    // it appears on the screen.
    if (h.Object && (h.Object->FObjType == qvGraphics || h.Object->FObjType == qvShape))
        r = RotateHitTestRegion(r, h.Object->GetAngle());
    const bool pa = FViewOptions.Contains(voPrintAreas);
    int32_t n = 0;
    switch (r) {
    case htPrintAreaLeft:
    case htPrintAreaRight: n = pa ? 22 : 0; break;
    case htPrintAreaTop:
    case htPrintAreaBottom: n = pa ? 23 : 0; break;
    default:
        // In guest mode objects cannot be sized, so there only the borders of print areas change
        // the cursor.
        if (printAreasOnly)
            break;
        if (r == htLT || r == htRT || r == htRB || r == htLB || r == htObjPoint)
            n = 7;
        else if (r == htObjArea || r == htSelArea)
            n = -2;
        else if (r == htLTHandle || r == htRBHandle)
            n = 24;
        else if (r == htRTHandle || r == htLBHandle)
            n = 25;
        else if (r == htLHandle || r == htRHandle)
            n = 22;
        else if (r == htTHandle || r == htBHandle)
            n = 23;
        else if (rotateCursor(r))
            n = rotateCursor(r);
        else if (r == htP1Handle || r == htP2Handle)
            n = 3;
        else if (r == htHorzHelpLine)
            n = 23;
        else if (r == htVertHelpLine)
            n = 22;
    }
    setCursorNumber(n);
}

void TQV_ViewControl::MouseMove(TShift shift, int32_t x, int32_t y)
{
    if (!FObjTree || FZoomFactor <= 0)
        return;
    forgetIfGone();
    if (FCurrentOp == opStartDrag) {
        // Five pixels in either direction turn a press into a drag; anything less remains a click
        // for MouseUp. With the drag the last clicked object is forgotten.
        if (std::abs(x - FDragStartPos.X) >= 5 || std::abs(y - FDragStartPos.Y) >= 5) {
            FLastClickedObj = nullptr;
            FCurrentOp = opDragging;
            startPlatformDrag();
        }
        return;
    }
    // Tested before the view mode, because panning works the same way in all of them.
    if (FCurrentEditMode == remPanning || FCurrentEditMode == remPanningTemp) {
        panningMove(QPoint(x, y), shift);
        return;
    }
    const TViewmode mode = ViewMode();
    const bool bandOp = FCurrentOp == opZooming || FCurrentOp == opPrintArea || FCurrentOp == opPrintAreaModify;
    // In guest mode only the bands and the print areas react to a move; everything after this
    // belongs to the designers or to these gestures.
    if (mode == vmGuestMode && !bandOp) {
        if (mode == vmGuestMode && FViewOptions.Contains(voPrintAreas))
            hoverCursor(x, y, true);
        return;
    }
    const TQVPointF w{float(x * 100.0 / FZoomFactor), float(y * 100.0 / FZoomFactor)};
    // Without the left button the move only chooses a cursor, also when a gesture was left open by
    // a lost release.
    if (!shift.Left) {
        switch (FCurrentEditMode) {
        case remSelect: hoverCursor(x, y, false); break;
        case remLine: setCursorNumber(4); break;
        case remRect: setCursorNumber(5); break;
        case remRoundRect: setCursorNumber(8); break;
        case remOval: setCursorNumber(6); break;
        default: break;
        }
        return;
    }
    switch (FCurrentOp) {
    case opRotating:
        if (FEditObject) {
            // Pressed at 30 degrees on an object standing at 10, with the pointer now at 50, this
            // gives 50 - 30 + 10 = 30.
            double a = AngleBetweenPoints(FRotationCenter, w) - FStartAngle + FAngleOffset;
            // fmod keeps the sign, so negative angles are lifted by 360. The modulo after rounding
            // turns 359.7, rounded to 360, into 0.
            a = std::fmod(a, 360.0);
            if (a < 0)
                a += 360;
            const int32_t deg = RoundEven(a) % 360;
            if (deg != FEditObject->GetAngle()) {
                FEditObject->SetAngle(deg);
                const int32_t c = rotateCursor(RotateHitTestRegion(FSizingHandle, deg));
                setCursorNumber(c ? c : 7);
                update();
            }
        }
        return;
    case opHelpLineDrag:
        if (FDraggedHelpLine) {
            // The strip is repainted at the old position before the change and at the new one
            // after it.
            invalidateHelpLinePos(FDraggedHelpLine->HelpLineType, FDraggedHelpLine->Position);
            FDraggedHelpLine->Position = FDraggedHelpLine->HelpLineType == hlHorz ? w.Y : w.X;
            setCursorNumber(FDraggedHelpLine->HelpLineType == hlHorz ? 23 : 22);
            invalidateHelpLinePos(FDraggedHelpLine->HelpLineType, FDraggedHelpLine->Position);
        }
        return;
    case opPrintAreaModify:
        if (FDraggedPrintArea) {
            if (FPrintAreaHandle == pahTop || FPrintAreaHandle == pahBottom)
                setCursorNumber(23);
            else if (FPrintAreaHandle == pahLeft || FPrintAreaHandle == pahRight)
                setCursorNumber(22);
            // The area's old outline has to be marked before SetPrintAreaPos changes it.
            invalidatePrintArea(*FDraggedPrintArea);
            FDraggedPrintArea->SetPrintAreaPos(FPrintAreaHandle, w);
            invalidatePrintArea(*FDraggedPrintArea);
        }
        return;
    case opSizing:
        if (FEditObject) {
            TQVPoint p = worldOfPixel(x, y);
            SnapPoint(p);
            // Set anew on each move, so pressing or releasing Shift or Alt takes effect in
            // mid-gesture. Shift keeps the proportions and, through SnapPointF, also turns
            // snapping off.
            FEditObject->FTransformFlags = TTransformFlags{};
            if (shift.Shift)
                FEditObject->FTransformFlags.Include(tfSizeAspect);
            if (shift.Alt)
                FEditObject->FTransformFlags.Include(tfSizeSymmetric);
            int32_t dx = p.X - FSizingStartPt.X, dy = p.Y - FSizingStartPt.Y;
            const int32_t angle = FEditObject->GetAngle();
            // The movement is turned back into the object's own axes: at 90 degrees a vertical
            // movement of the pointer changes its width.
            if (FEditObject->CanResizeRotated()) {
                double rx, ry;
                TQVAffine::Rotation(-angle).Map(dx, dy, rx, ry);
                dx = RoundEven(rx);
                dy = RoundEven(ry);
            }
            // Objects that rebuild themselves (tables) report it and take the next
            // movement from here; the others measure from the start of the gesture.
            bool changed = false;
            TQV_Object& o = *FEditObject;
            // The corners take both distances, while a side changes one dimension and gets 0 for
            // the other.
            switch (RotateHitTestRegion(FSizingHandle, -angle)) {
            case htLTHandle: changed = o.TopLeftResize(dx, dy); break;
            case htRTHandle: changed = o.TopRightResize(dx, dy); break;
            case htRBHandle: changed = o.BottomRightResize(dx, dy); break;
            case htLBHandle: changed = o.BottomLeftResize(dx, dy); break;
            case htLHandle: changed = o.LeftResize(dx, 0); break;
            case htRHandle: changed = o.RightResize(dx, 0); break;
            case htTHandle: changed = o.TopResize(0, dy); break;
            case htBHandle: changed = o.BottomResize(0, dy); break;
            default: break;
            }
            if (changed)
                FSizingStartPt = p;
            update();
        }
        return;
    case opLineSizing:
        // The cast also gives null for a null object, so a line freed during the gesture is simply
        // skipped.
        if (auto* line = dynamic_cast<TQV_LineObject*>(FEditObject)) {
            TQVPointF s = w;
            SnapPointF(s);
            const TQVPoint p{RoundEven(s.X), RoundEven(s.Y)};
            if (FSizingHandle == htP1Handle)
                line->SetPoint1(p);
            else
                line->SetPoint2(p);
            update();
        }
        return;
    case opSelecting:
    case opPrintArea:
    case opZooming:
        if (FCurrentOp == opPrintArea)
            setCursorNumber(26);
        if (FCurrentOp == opZooming) {
            // Ctrl is read on each move, so the direction can change while the band is drawn; the
            // last one counts at the release.
            FZoomMode = shift.Ctrl ? zmZoomOut : zmZoomIn;
            setCursorNumber(shift.Ctrl ? 12 : 13);
        }
        invalidatePixels(FSelectionRect);
        // Width and height are negative for a drag to the left or upwards, and are normalised only
        // where the band is used.
        FSelectionRect = {FSelectionStartPt.X, FSelectionStartPt.Y, x - FSelectionStartPt.X, y - FSelectionStartPt.Y};
        invalidatePixels(FSelectionRect);
        return;
    default: break;
    }
    if (FEditObject && FCurrentOp == opDrawing) {
        TQVPoint p = worldOfPixel(x, y);
        SnapPoint(p);
        // A line moves its second end, while a shape is stretched from its starting corner.
        if (auto* line = dynamic_cast<TQV_LineObject*>(FEditObject)) {
            setCursorNumber(4);
            line->SetPoint2(p);
        } else {
            setCursorNumber(FCurrentEditMode == remOval ? 6 : FCurrentEditMode == remRoundRect ? 8 : 5);
            FEditObject->SetWidth(p.X - FEditObject->FRect.X);
            FEditObject->SetHeight(p.Y - FEditObject->FRect.Y);
            FEditObject->UpdateObject();
        }
        update();
    }
}

void TQV_ViewControl::handsBackDisplacedGuests(TQV_Object* obj)
{
    if (!HasPendingReseatGuests())
        return;
    // Taking the guests empties the pending list in either case, so they cannot turn up at another
    // table later; only a table can seat them again.
    std::vector<TQV_Guest*> guests = TakePendingReseatGuests();
    if (auto* table = dynamic_cast<TQV_Table*>(obj))
        table->SetGuests(guests);
}

// Ends a sizing or rotation, also when its mouse-up never came.
void TQV_ViewControl::endSizing()
{
    if (FCurrentOp != opSizing && FCurrentOp != opRotating)
        return;
    // Reset before the work begins, so a second call that arrives meanwhile returns at once.
    FCurrentOp = opNone;
    if (FEditObject && inRoom(FEditObject)) {
        // The transform comes first: only then does the table have its final seats to put the
        // displaced guests on.
        FEditObject->ApplyEditTransform();
        handsBackDisplacedGuests(FEditObject);
        FitSize();
        markModified();
    } else if (HasPendingReseatGuests())
        TakePendingReseatGuests(); // their table is gone; they stay unseated
    FEditObject = nullptr;
    update();
}

void TQV_ViewControl::MouseUp(Qt::MouseButton, TShift shift, int32_t x, int32_t y)
{
    if (FCurrentEditMode == remPanning || FCurrentEditMode == remPanningTemp) {
        endPanning();
    } else if (FObjTree && FZoomFactor > 0) {
        forgetIfGone();
        const TViewmode mode = ViewMode();
        const bool bandOp =
            FCurrentOp == opZooming || FCurrentOp == opPrintArea || FCurrentOp == opPrintAreaModify;
        // The rectangle is built from the release point, which may differ from the last move seen.
        auto band = [&] {
            return TQVRect{FSelectionStartPt.X, FSelectionStartPt.Y, x - FSelectionStartPt.X,
                           y - FSelectionStartPt.Y};
        };
        auto zoomObject = [&] {
            if (FLastClickedObj && FHost) {
                TQVRect rc;
                const int32_t z = ZoomToFit(GetZoomObject(FLastClickedObj), rc);
                FHost->ApplyZoom(z, rc);
            }
            FCurrentOp = opNone;
            update();
        };
        if (mode == vmGuestMode && !bandOp) {
            // The drag is still running and needs its pointers, so the clearing at the end is
            // skipped.
            if (FCurrentOp == opDragging)
                return;
            // If opStartDrag is still set, the pointer moved less than five pixels. That is a
            // click on the guest, who is then selected in the guest tree.
            if (FCurrentOp == opZoomObject)
                zoomObject();
            else if (FCurrentOp == opStartDrag && FDraggedGuest)
                RoomViewMainForm().SelectGuestInTree(FDraggedGuest, shift.Ctrl, !shift.Ctrl);
            FCurrentOp = opNone;
        } else {
            if (FEditObject && FEditIsNew && FCurrentOp == opDrawing) {
                TQV_Object* o = FEditObject;
                // Cleared before the object may be removed, so the member does not point to a
                // deleted one.
                FEditObject = nullptr;
                const bool line = dynamic_cast<TQV_LineObject*>(o) != nullptr;
                // A horizontal or vertical line has no height or width and is kept all the same. A
                // shape without one of them comes from a mere click and is taken out again.
                if ((o->GetWidth() != 0 && o->GetHeight() != 0) || line) {
                    o->ApplyEditTransform();
                    SelectObject(o, true);
                    markModified();
                } else if (o->GetParent())
                    o->GetParent()->RemoveChild(o).reset();
                FitSize();
                FCurrentOp = opNone;
                update();
            }
            switch (FCurrentOp) {
            case opRotating:
            case opSizing: endSizing(); break;
            case opSelecting:
                FSelectionRect = band();
                // Without Shift the objects in the band replace the selection; with it they are
                // added.
                SelectObjectsInRect(FSelectionRect, !shift.Shift);
                FCurrentOp = opNone;
                update();
                break;
            case opPrintArea:
                FSelectionRect = band();
                // Reset before the name is asked for, so moves and repaints during the prompt do
                // not carry on the band.
                FCurrentOp = opNone;
                AddPrintAreaRect(FSelectionRect, !shift.Shift);
                update();
                break;
            case opHelpLineDrag:
                // A help line dragged beyond the top or left edge is deleted, which is how it is
                // taken away with the mouse.
                if (FDraggedHelpLine && FDraggedHelpLine->Position < 0) {
                    if (THelpLines* hl = HelpLines())
                        for (size_t i = 0; i < hl->Count(); ++i)
                            if (&hl->GetItem(i) == FDraggedHelpLine) {
                                hl->Delete(i);
                                SetEventModified(); // help lines live in the event file only
                                break;
                            }
                } else if (FDraggedHelpLine && FDraggedHelpLine->Position != FHelpLineStartPos) {
                    SetEventModified();
                }
                FDraggedHelpLine = nullptr;
                FCurrentOp = opNone;
                update();
                break;
            case opPrintAreaModify:
                // A border may have been dragged past the opposite one, which leaves a negative
                // size until now.
                if (FDraggedPrintArea)
                    FDraggedPrintArea->Normalize();
                FDraggedPrintArea = nullptr;
                markModified();
                FCurrentOp = opNone;
                update();
                break;
            case opZooming: {
                FSelectionRect = band();
                const TQVRect rc = normalised(FSelectionRect);
                TQVRect rcnew;
                const int32_t z = ZoomRectangle(rc, FZoomMode, rcnew);
                // The gesture ends before the zoom is applied, so the repaint after it no longer
                // shows the band.
                FCurrentOp = opNone;
                if (FHost && z > 0)
                    FHost->ApplyZoom(z, rcnew);
                update();
                break;
            }
            case opZoomObject: zoomObject(); break;
            case opLineSizing:
                // The line followed the pointer directly, so there is no transform to apply; only
                // the change and the new extent are reported.
                if (dynamic_cast<TQV_LineObject*>(FEditObject)) {
                    markModified();
                    FitSize();
                    update();
                }
                FCurrentOp = opNone;
                break;
            case opDragging: return;
            default: FCurrentOp = opNone; break;
            }
        }
    }
    // While a drag is registered its pointers are still in use. Otherwise nothing of the gesture
    // may remain for the next press.
    if (!FDragToken) {
        FDraggedObj = nullptr;
        FDraggedGuest = nullptr;
        FDraggedHelpLine = nullptr;
        FDraggedPrintArea = nullptr;
    }
    FEditObject = nullptr;
}

// ---------------------------------------------------------------------------------
// Panning and gliding

bool TQV_ViewControl::TrackingTimerActive() const { return FTrackingTimer->isActive(); }

void TQV_ViewControl::startPanning(const QPoint& controlPos)
{
    FDragging = true;
    // The first tick needs a starting time and position, or it would measure a speed from the
    // previous panning.
    FPrevTick = FClock();
    FPrevScrollPos = SCrollPos();
    FTrackingTimer->start();
    // The pointer is taken relative to the viewport, because the control itself moves under it
    // while scrolling and its own coordinates would shift along.
    QScrollArea* sa = scrollBox();
    const QPoint m = sa ? mapTo(sa->viewport(), controlPos) : controlPos;
    // The room pixel under the pointer: scroll 200 and pointer 50 give 250. When the pointer goes
    // to 30, panningMove sets 250 - 30 = 220, and the same pixel is under it again.
    FStartPos = SCrollPos() + m;
    setCursorNumber(-2);
}

void TQV_ViewControl::panningMove(const QPoint& controlPos, TShift shift)
{
    QScrollArea* sa = scrollBox();
    const QPoint m = sa ? mapTo(sa->viewport(), controlPos) : controlPos;
    if (FDragging)
        SetSCrollPos(FStartPos - m);
    // While panning lasts only as long as Shift is held, the host's tool buttons follow the key.
    if (ViewMode() == vmGuestMode && FCurrentEditMode == remPanningTemp && FHost) {
        FHost->SetToolChecked("TOOL_PANNING", shift.Shift);
        FHost->SetToolChecked("TOOL_SELECT", !shift.Shift);
    }
}

void TQV_ViewControl::endPanning()
{
    // The timer is left running: with FDragging off its next ticks glide on at the speed measured
    // last.
    FDragging = false;
    if (FCurrentEditMode == remPanningTemp) {
        SetCurrentEditMode(remSelect);
        if (FHost) {
            FHost->SetToolChecked("TOOL_PANNING", false);
            FHost->SetToolChecked("TOOL_SELECT", true);
        }
    }
}

void TQV_ViewControl::TrackingTimerTick()
{
    const int64_t now = FClock();
    const int64_t dt = now - FPrevTick;
    const QPoint pos = SCrollPos();
    if (FDragging) {
        // Speed in pixels per millisecond. Two ticks within the same millisecond count as one
        // apart, which avoids dividing by zero.
        const double d = dt == 0 ? 1.0 : double(dt);
        FSpeedX = float((pos.x() - FPrevScrollPos.x()) / d);
        FSpeedY = float((pos.y() - FPrevScrollPos.y()) / d);
    } else if (std::fabs(FSpeedX) < 0.005f && std::fabs(FSpeedY) < 0.005f) {
        FTrackingTimer->stop();
    } else {
        // At speed 1 a tick of 15 ms moves 15 pixels and the next, at 0.83, about 12. After 29
        // ticks the speed is below 0.005 and the timer stops.
        SetSCrollPos(pos + QPoint(RoundEven(dt * FSpeedX), RoundEven(dt * FSpeedY)));
        FSpeedX *= 0.83f;
        FSpeedY *= 0.83f;
    }
    // Read back and not taken from the request, because the bars stop at their ends.
    FPrevScrollPos = SCrollPos();
    FPrevTick = now;
}

// ---------------------------------------------------------------------------------
// Wheel and keys

void TQV_ViewControl::wheelEvent(QWheelEvent* e)
{
    // Without Ctrl the event is passed on, so the scroll area scrolls as usual.
    if (!(e->modifiers() & Qt::ControlModifier) || !FHost || FZoomFactor <= 0) {
        e->ignore();
        return;
    }
    e->accept();
    const int32_t z = FZoomFactor;
    // The step comes from the host's list, which may hold values outside the limits.
    const int32_t z2 = std::clamp(FHost->NextZoomStep(z, e->angleDelta().y() > 0), 10, 200);
    QScrollArea* sa = scrollBox();
    const int32_t W = sa ? sa->width() : width(), H = sa ? sa->height() : height();
    const QPoint m = e->position().toPoint();
    const int32_t dx = RoundHalfUp(double(W / 2 - m.x()) * z2 / z);
    const int32_t dy = RoundHalfUp(double(H / 2 - m.y()) * z2 / z);
    // Comes before the scroll position is read, since it resizes the control and with it the range
    // of the bars.
    SetZoomFactor(z2);
    const QPoint p = SCrollPos();
    SetSCrollPos(QPoint(p.x() - dx, p.y() - dy));
    if (sa)
        sa->update();
}

bool TQV_ViewControl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        // The control keeps Tab and Shift+Tab for itself.
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        TRoomHint hint;
        if (DoShowHint(he->pos(), hint)) {
            // Names are plain text, never markup.
            const QString text = Qt::convertFromPlainText(QString::fromStdString(hint.Text), Qt::WhiteSpaceNormal);
            // Pos is mapped to the screen, while CursorRect stays in the control's own pixels; Qt
            // hides the hint when the pointer leaves that rectangle.
            QToolTip::showText(mapToGlobal(hint.Pos), text, this, hint.CursorRect, 10000 + hint.ExtraHideMs);
        } else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void TQV_ViewControl::keyPressEvent(QKeyEvent* e)
{
    const Qt::KeyboardModifiers m = e->modifiers();
    const int key = e->key();
    const TViewmode mode = ViewMode();
    // Ctrl can be pressed without a mouse move, so the cursor and the direction are switched here
    // as well.
    if (FCurrentEditMode == remZoomRect && (m & Qt::ControlModifier)) {
        setCursorNumber(12);
        FZoomMode = zmZoomOut;
    }
    if (mode == vmGuestMode &&
        (FCurrentEditMode == remSelect || FCurrentEditMode == remZoomObj || FCurrentEditMode == remZoomRect)) {
        // keyReleaseEvent restores the tool kept here. A repeated Shift press finds remPanningTemp
        // and does not get this far, so it cannot overwrite it.
        if (key == Qt::Key_Shift) {
            FOldEditMode = FCurrentEditMode;
            SetCurrentEditMode(remPanningTemp);
        }
        e->accept();
        return;
    }
    if (Designing() && !LongJobActive()) {
        const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier;
        // Arrow keys move by one world unit, or by ten with Shift, whatever the zoom is.
        const int32_t step = shift ? 10 : 1;
        switch (key) {
        case Qt::Key_Tab: SelectNextObject(ctrl); break;
        case Qt::Key_Backtab: SelectPreviousObject(ctrl); break;
        case Qt::Key_Left: MoveSelection(-step, 0); break;
        case Qt::Key_Right: MoveSelection(step, 0); break;
        case Qt::Key_Up: MoveSelection(0, -step); break;
        case Qt::Key_Down: MoveSelection(0, step); break;
        case Qt::Key_Delete:
            // The host carries out the removal; afterwards anything still remembered that has left
            // the room is dropped.
            if (FHost)
                FHost->ExecuteAction("REMOVEOBJECT");
            forgetIfGone();
            break;
        default: break;
        }
    }
    // The release that follows finds opNone and zooms nothing; the band's place is repainted to
    // remove it.
    if (key == Qt::Key_Escape && FCurrentOp == opZooming) {
        FCurrentOp = opNone;
        invalidatePixels(FSelectionRect);
    }
    if (mode == vmGuestMode && key == Qt::Key_Shift)
        setCursorNumber(-2);
    e->accept();
}

void TQV_ViewControl::keyReleaseEvent(QKeyEvent* e)
{
    const int key = e->key();
    // The counterpart of the Ctrl press: releasing it during a band turns back to zooming in.
    if (FCurrentEditMode == remZoomRect && key == Qt::Key_Control) {
        setCursorNumber(13);
        FZoomMode = zmZoomIn;
    }
    if (FCurrentEditMode == remPanningTemp && key == Qt::Key_Shift) {
        // Stops following the pointer even if the mouse button is still held, since the panning
        // tool goes with the key.
        FDragging = false;
        SetCurrentEditMode(FOldEditMode);
    }
    // MoveSelection does not fit the control to the moved objects, so this is made up for when an
    // arrow key is released.
    if (Designing() &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down))
        FitSize();
    e->accept();
}

// A sizing cut short (the window hides or closes) still ends properly.
void TQV_ViewControl::hideEvent(QHideEvent* e)
{
    endSizing();
    QWidget::hideEvent(e);
}

void TQV_ViewControl::contextMenuEvent(QContextMenuEvent* e)
{
    // Remembered before the menu opens, as its actions ask for the object through
    // ContextMenuObject; over empty ground it is null.
    FContextMenuObject = getObjectAt(TQVPoint{e->pos().x(), e->pos().y()});
    if (FHost)
        FHost->SetAsContextView();
    e->ignore(); // the menu is the pane's
}

} // namespace qv
