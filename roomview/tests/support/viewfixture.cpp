/*
 * Shows a room in a pane and drives its view control with synthetic Qt events. SetUp registers the
 * element kinds and drawing objects before it connects room, pane and control. A drag is known by
 * its token: Register starts it, MimeOf encodes its payload, and FEntered holds the token whose
 * enter the control accepted, so that moves and drops follow an enter. TearDown ends the
 * registered drags before it deletes the pane.
 */
#include "viewfixture.h"

#include "drawing/graphics.h"
#include "model/decor.h"
#include "model/groupelements.h"
#include "model/infolabels.h"
#include "model/pictures.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "ui/controls/colorpicker.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace qv::testing {

TTestPane::TTestPane()
{
    resize(800, 600);
    setWidgetResizable(false);
    View = new TQV_ViewControl(nullptr, this);
    // The scroll area owns the control from here on.
    setWidget(View);
}

// Left to the base class destructor, the control would outlive the pane's own recording members.
TTestPane::~TTestPane()
{
    // The control goes with the scroll area; it takes the pane out of the room first.
    delete takeWidget();
}

// Finds the nearest listed step beyond zoom, which need not be listed itself: 80 goes up to 100
// and down to 75, while 200 up and 10 down stay put. ZoomSteps must be in ascending order.
int32_t TTestPane::NextZoomStep(int32_t zoom, bool up)
{
    if (up) {
        for (int32_t z : ZoomSteps)
            if (z > zoom)
                return z;
        return zoom;
    }
    for (auto it = ZoomSteps.rbegin(); it != ZoomSteps.rend(); ++it)
        if (*it < zoom)
            return *it;
    return zoom;
}

void TTestPane::ApplyZoom(int32_t zoom, const TQVRect& rcnew)
{
    Zooms.push_back({zoom, rcnew});
    // Zoom first, so that the scrolling works at the new scale.
    View->SetZoomFactor(zoom);
    View->ScrollRectIntoView(rcnew);
}

void TTestPane::ExecuteAction(const std::string& action)
{
    Actions.push_back(action);
    // The one action carried out here; others are only recorded. An object without a parent stays.
    if (action == "REMOVEOBJECT")
        for (TQV_Object* o : View->SelectedObjects())
            if (TQV_Object* p = o->GetParent())
                p->RemoveChild(o).reset();
}

void RoomViewTest::SetUp()
{
    RegisterTableElements();
    RegisterShapeElements();
    RegisterPictureElements();
    RegisterGroupElements();
    RegisterLabelElements();
    RegisterDecorElements();
    // SetUp runs for each test, but the drawing objects are set up only while GridPen is unset.
    if (!GridPen)
        InitDrawingObjects();
    W.room->FRect = TQVRect::Create(0, 0, 0, 0);
    Pane = std::make_unique<TTestPane>();
    View = Pane->View;
    W.room->SetView(Pane.get());
    View->SetObjTree(W.room.get());
    View->SetZoomFactor(100);
    Pane->show();
}

void RoomViewTest::TearDown()
{
    for (uint64_t t : Tokens)
        EndDrag(t);
    // The control goes with the pane, so View must not be used after this.
    Pane.reset();
    FreeColorPickerForm(); // as the main window does before the application goes
}

TQV_Table* RoomViewTest::AddRoundTable(int32_t n, int32_t x, int32_t y)
{
    std::unique_ptr<TQV_Table> t = TableFactory().CreateRoundTable(n, 180, "rctable2", false);
    t->MoveAbsolute(x, y);
    // AddChild takes the ownership, so only raw may be used from here on.
    auto* raw = static_cast<TQV_Table*>(W.room->AddChild(std::move(t)));
    std::vector<TQV_Seat*> seats(raw->FSeats.begin(), raw->FSeats.end());
    W.seating->AddSeatList(seats);
    W.seats.insert(W.seats.end(), seats.begin(), seats.end());
    W.tables.push_back(raw);
    W.room->CalcCenterPoints();
    View->FitSize();
    return raw;
}

TQV_Object* RoomViewTest::AddRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    TQV_Object* o =
        W.room->AddChild(TQV_ShapeObject::CreateShapeNew(shdtRect, x, y, w, h, 0xFF000000, 0xFFC0E0FF, 1.0f));
    View->FitSize();
    return o;
}

void RoomViewTest::Press(QPoint p, Qt::KeyboardModifiers m, Qt::MouseButton b)
{
    QTest::mousePress(View, b, m, p);
}

void RoomViewTest::Move(QPoint p, Qt::KeyboardModifiers m, Qt::MouseButtons b)
{
    // QTest's move carries neither buttons nor modifiers.
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(View->mapToGlobal(p)), Qt::NoButton, b, m);
    QApplication::sendEvent(View, &e);
}

void RoomViewTest::Release(QPoint p, Qt::KeyboardModifiers m, Qt::MouseButton b)
{
    QTest::mouseRelease(View, b, m, p);
}

void RoomViewTest::Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m, int steps)
{
    Press(from, m);
    // Multiplying before dividing makes the last move land exactly on the target: from 0 to 100 in
    // 4 steps gives 25, 50, 75 and 100.
    for (int i = 1; i <= steps; ++i)
        Move(from + (to - from) * i / steps, m);
    Release(to, m);
}

void RoomViewTest::Key(int key, Qt::KeyboardModifiers m) { QTest::keyClick(View, Qt::Key(key), m); }

uint64_t RoomViewTest::Register(std::shared_ptr<TQVDragPayload> p)
{
    const uint64_t t = StartDrag(std::move(p));
    Tokens.push_back(t);
    return t;
}

std::unique_ptr<QMimeData> RoomViewTest::MimeOf(uint64_t token)
{
    auto mime = std::make_unique<QMimeData>();
    // An unknown token gives empty mime data, without the program's drag format.
    if (auto p = FindDragPayload(token))
        mime->setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*p, token)));
    return mime;
}

// Qt delivers drag moves and drops only to the widget that accepted the drag's enter.
void RoomViewTest::EnterWith(uint64_t token, QPoint p, Qt::KeyboardModifiers m)
{
    if (token == FEntered)
        return;
    auto mime = MimeOf(token);
    QDragEnterEvent e(p, Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, m);
    QApplication::sendEvent(View, &e);
    // A refused enter leaves 0 here, so the next move or drop sends the enter again.
    FEntered = e.isAccepted() ? token : 0;
}

void RoomViewTest::Leave()
{
    QDragLeaveEvent e;
    QApplication::sendEvent(View, &e);
    FEntered = 0;
}

bool RoomViewTest::DragMoveTo(uint64_t token, QPoint p, Qt::KeyboardModifiers m)
{
    EnterWith(token, p, m);
    auto mime = MimeOf(token);
    QDragMoveEvent e(p, Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, m);
    QApplication::sendEvent(View, &e);
    return e.isAccepted();
}

bool RoomViewTest::DropAt(uint64_t token, QPoint p, Qt::KeyboardModifiers m)
{
    EnterWith(token, p, m);
    auto mime = MimeOf(token);
    QDropEvent e(QPointF(p), Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, m);
    QApplication::sendEvent(View, &e);
    // The drop ends the drag; using the same token again needs a new enter.
    FEntered = 0;
    return e.isAccepted();
}

void RoomViewTest::ProcessEvents()
{
    // Five rounds at most, so a seating run that never finishes cannot hang the test. The call
    // after the loop handles what the last round queued.
    for (int i = 0; i < 5 && View->PendingSeatRuns() > 0; ++i)
        QApplication::processEvents();
    QApplication::processEvents();
}

QImage RoomViewTest::Grab()
{
    QApplication::processEvents();
    return Pane->grab().toImage();
}

std::string RoomViewTest::Screenshot(const std::string& name)
{
    const char* dir = std::getenv("QV_BINARY_DIR");
    const std::string path = std::string(dir && *dir ? dir : ".") + "/" + name;
    // The path is returned whether or not the picture could be saved.
    Grab().save(QString::fromStdString(path));
    return path;
}

} // namespace qv::testing
