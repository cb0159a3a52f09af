// The room pane over a 300-table room (20 x 15 round tables of eight seats),
// offscreen: the idle update of every action and the status bar, which runs ten
// times a second, beside the seat recount it keeps cached; making a pane; one
// zoom step with the box, rulers and the view following.

#include "drawing/graphics.h"
#include "model/groupelements.h"
#include "model/roomgroup.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "roomview/tableview.h"
#include "ui/controls/colorpicker.h"
#include "ui/gdiplus.h"

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace qv;

namespace {

std::unique_ptr<TQV_Group> Room300()
{
    RegisterTableElements();
    RegisterShapeElements();
    RegisterGroupElements();
    if (!GridPen)
        InitDrawingObjects();
    auto room = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 0, 0));
    for (int i = 0; i < 300; ++i) {
        std::unique_ptr<TQV_Table> t = TableFactory().CreateRoundTable(8, 180, "rctable2", false);
        t->MoveAbsolute(40 + (i % 20) * 260, 40 + (i / 20) * 260);
        room->AddChild(std::move(t));
    }
    room->CalcCenterPoints();
    return room;
}

struct TPaneWorld {
    TPaneWorld() : Room(Room300()), Pane(std::make_unique<TTableView>())
    {
        Pane->resize(1920, 1080);
        Room->SetView(Pane.get());
        Pane->SetViewmode(vmRoomDesigner);
        Pane->show();
        QApplication::processEvents();
    }
    ~TPaneWorld()
    {
        Pane.reset();
        Room.reset();
    }
    std::unique_ptr<TQV_Group> Room;
    std::unique_ptr<TTableView> Pane;
};

void BM_PaneIdleUpdate300Tables(benchmark::State& state)
{
    TPaneWorld w;
    w.Pane->FQVView->SelectObject(w.Room->GetChild(0), true);
    for (auto _ : state) {
        w.Pane->UpdateActions();
        benchmark::DoNotOptimize(w.Pane->StatusText(1));
    }
}
BENCHMARK(BM_PaneIdleUpdate300Tables)->Unit(benchmark::kMicrosecond);

// The yardstick: what the status bar would cost without the cached seat count.
void BM_SeatRecount300Tables(benchmark::State& state)
{
    std::unique_ptr<TQV_Group> room = Room300();
    for (auto _ : state)
        benchmark::DoNotOptimize(room->GetSeatCount());
}
BENCHMARK(BM_SeatRecount300Tables)->Unit(benchmark::kMicrosecond);

void BM_PaneCreate(benchmark::State& state)
{
    for (auto _ : state) {
        auto pane = std::make_unique<TTableView>();
        benchmark::DoNotOptimize(pane->FindAction("TOOL_SELECT"));
    }
}
BENCHMARK(BM_PaneCreate)->Unit(benchmark::kMillisecond);

void BM_PaneZoomStep300Tables(benchmark::State& state)
{
    TPaneWorld w;
    bool up = true;
    for (auto _ : state) {
        w.Pane->FindAction(up ? "ZOOM_PLUS" : "ZOOM_MINUS")->trigger();
        up = !up;
        benchmark::DoNotOptimize(w.Pane->ZoomFactor());
    }
}
BENCHMARK(BM_PaneZoomStep300Tables)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitGraphicsFactory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeColorPickerForm();
    return 0;
}
