// The room view at 1920x1080, offscreen: a full repaint of a 300-table room with
// seated guests and their labels; with 50 tables selected, one drag-move frame
// (drag event, move, repaint of what changed) and one arrow-key move of the
// selection with the repaint it asks for. The canvas scene of 300 tables runs
// beside them as the yardstick.

#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/decor.h"
#include "model/groupelements.h"
#include "model/infolabels.h"
#include "model/pictures.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "roomview/qvview.h"
#include "seaterfixture.h"
#include "ui/gdiplus.h"
#include "viewfixture.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace qv;
using namespace qv::testing;

namespace {

// The canvas yardstick: 300 tables drawn straight onto a 1920x1080 bitmap.
void DrawScene(const IQVCanvasPtr& cvs, const IQVPathPtr& rectTable)
{
    static const std::string names[] = {"Table 1", "Family", "Friends", "Head table", "Colleagues"};
    cvs->Clear(0xFFFFFFFF);
    for (int i = 0; i < 300; ++i) {
        const float cx = 48.f + float(i % 20) * 96.f, cy = 36.f + float(i / 20) * 72.f;
        const uint32_t state = cvs->Save();
        cvs->TranslateTransform(cx, cy);
        if (i % 3 == 0) {
            cvs->RotateTransform(float((i * 7) % 45));
            cvs->FillPath(WhiteBrush, rectTable);
            cvs->DrawPath(BlackPen, rectTable);
        } else {
            cvs->FillEllipse(WhiteBrush, -22.f, -22.f, 44.f, 44.f);
            cvs->DrawEllipse(BlackPen, -22.f, -22.f, 44.f, 44.f);
            for (int s = 0; s < 8; ++s) {
                const float a = float(s) * 0.785398f;
                cvs->FillEllipse(TranslucentWhiteBrush, 30.f * std::cos(a) - 6.f, 30.f * std::sin(a) - 6.f, 12.f, 12.f);
                cvs->DrawEllipse(HalfBlackPen, 30.f * std::cos(a) - 6.f, 30.f * std::sin(a) - 6.f, 12.f, 12.f);
            }
        }
        cvs->DrawString(names[i % 5], Arial11PxFont, TQVRectF::Create(-40, -10, 80, 20), CenterCenterFormat,
                        BlackBrush);
        cvs->Restore(state);
    }
}

void BM_RoomScene1920x1080(benchmark::State& state)
{
    auto target = GetGraphicsFactory()->CreateBitmap(1920, 1080, 0);
    auto cvs = target->GetGraphics();
    cvs->SetSmoothingMode(state.range(0) ? TQVSmoothingMode::qvSmAntiAlias : TQVSmoothingMode::qvSmNone);
    auto table = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
    AddRoundRectToPath(table, TQVRect::Create(-36, -18, 72, 36), 6);
    for (auto _ : state) {
        DrawScene(cvs, table);
        benchmark::DoNotOptimize(target->GetPixel(960, 540));
    }
}
BENCHMARK(BM_RoomScene1920x1080)->Arg(0)->Arg(1)->ArgNames({"antialias"})->Unit(benchmark::kMillisecond);

// 300 round tables of eight seats in a 20 x 15 grid at 50 % (the whole room in
// 1920x1080), every seat taken, guest names shown.
struct TRoomFixture {
    TRoomFixture()
    {
        pane.resize(1920, 1080);
        view = pane.View;
        world.room->FRect = {};
        world.room->SetView(&pane);
        view->SetObjTree(world.room.get());
        view->SetZoomFactor(50);
        pane.Mode = vmGuestMode;
        view->SetViewOptions(TViewOptions{voSeatNumbers, voGuestLabelsFull, voGuestRole1, voTableLabels});
        for (int i = 0; i < 300; ++i) {
            std::unique_ptr<TQV_Table> t = TableFactory().CreateRoundTable(8, 180, "rctable2", false);
            t->MoveAbsolute((i % 20) * 190, (i / 20) * 140);
            auto* raw = static_cast<TQV_Table*>(world.room->AddChild(std::move(t)));
            std::vector<TQV_Seat*> seats(raw->FSeats.begin(), raw->FSeats.end());
            world.seating->AddSeatList(seats);
            for (TQV_Seat* s : seats)
                s->SetGuest(world.AddGuest("Guest " + std::to_string(world.guests.size())));
            tables.push_back(raw);
        }
        world.room->CalcCenterPoints();
        view->FitSize();
        image = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        // Shown, so that moves repaint through the window's backing store what they changed.
        pane.show();
        QCoreApplication::processEvents();
    }
    ~TRoomFixture() { world.room->RemoveView(&pane); }
    void Repaint()
    {
        QPainter p(&image);
        view->render(&p, QPoint(), QRegion(0, 0, 1920, 1080));
    }

    SeaterWorld world;
    TTestPane pane;
    TQV_ViewControl* view = nullptr;
    std::vector<TQV_Table*> tables;
    QImage image;
};

std::unique_ptr<TRoomFixture> gRoom;

TRoomFixture& Room()
{
    if (!gRoom)
        gRoom = std::make_unique<TRoomFixture>();
    return *gRoom;
}

void BM_RoomViewFullRepaint300(benchmark::State& state)
{
    TRoomFixture& r = Room();
    r.pane.Mode = vmGuestMode;
    r.view->SelectObject(nullptr, true);
    r.view->SetZoomFactor(int32_t(state.range(0)));
    r.Repaint(); // the tables' pictures are made by the first paint (timed below)
    for (auto _ : state) {
        r.Repaint();
        benchmark::DoNotOptimize(r.image.pixel(960, 540));
    }
    r.view->SetZoomFactor(50);
}
// At 50 % the whole room fills the screen; at 100 % a quarter of it is exposed.
BENCHMARK(BM_RoomViewFullRepaint300)->Arg(50)->Arg(100)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

// The first paint after the room opened: every table draws its picture anew.
void BM_RoomViewFirstPaint300(benchmark::State& state)
{
    TRoomFixture& r = Room();
    r.pane.Mode = vmGuestMode;
    r.view->SelectObject(nullptr, true);
    r.view->SetZoomFactor(50);
    for (auto _ : state) {
        state.PauseTiming();
        r.world.room->ReleaseImageCache();
        state.ResumeTiming();
        r.Repaint();
        benchmark::DoNotOptimize(r.image.pixel(960, 540));
    }
}
BENCHMARK(BM_RoomViewFirstPaint300)->Unit(benchmark::kMillisecond);

void select50(TRoomFixture& r)
{
    r.pane.Mode = vmRoomDesigner;
    r.view->SelectObject(nullptr, true);
    for (int i = 0; i < 50; ++i)
        r.view->SelectObject(r.tables[size_t(i)], false);
}

void BM_RoomViewDragMoveFrame50Selected(benchmark::State& state)
{
    TRoomFixture& r = Room();
    select50(r);
    auto payload = std::make_shared<TGroupDragObject>(r.tables[0], dsRoomEditor);
    const uint64_t token = StartDrag(payload);
    QMimeData mime;
    mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
    QDragEnterEvent enter(QPoint(40, 40), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r.view, &enter);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        const QPoint at(40 + (step % 2 ? 20 : 0), 40);
        ++step;
        // The control moves the table and repaints at once what changed.
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(r.view, &move);
        benchmark::DoNotOptimize(move.isAccepted());
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(r.view, &leave);
    EndDrag(token);
}
BENCHMARK(BM_RoomViewDragMoveFrame50Selected)->Unit(benchmark::kMillisecond);

void BM_RoomViewArrowKeyMove50Selected(benchmark::State& state)
{
    TRoomFixture& r = Room();
    select50(r);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, step++ % 2 ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(r.view, &key);
        // The frame: what the move left to repaint.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(key.isAccepted());
    }
}
BENCHMARK(BM_RoomViewArrowKeyMove50Selected)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program paints with its shipped pictures and language texts; without the
    // texts every table name is a missed text, written to a file after each frame
    // (here a scratch folder's, not the user's).
    if (qEnvironmentVariableIsEmpty("QV_DATA_DIR"))
        qputenv("QV_DATA_DIR", QT_TESTCASE_SOURCEDIR "/../data");
    std::string scratch = (std::filesystem::temp_directory_path() / "qvpaintbench-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(scratch));
    QApplication app(argc, argv);
    SetUILanguage("en");
    InitGraphicsFactory();
    InitDrawingObjects();
    RegisterTableElements();
    RegisterShapeElements();
    RegisterPictureElements();
    RegisterGroupElements();
    RegisterLabelElements();
    RegisterDecorElements();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gRoom.reset(); // before the application goes
    FreeDrawingObjects();
    FreeLanguageFiles();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
