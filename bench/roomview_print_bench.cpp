// Room printing to PDF: the 300-table room (every seat taken, names shown) tiled over
// 12 A4 sheets with cut and alignment marks, beside the same room on one sheet as the
// yardstick. Counters: the PDF's size and the growth of the peak resident memory.

#include "drawing/graphics.h"
#include "model/decor.h"
#include "model/groupelements.h"
#include "model/infolabels.h"
#include "model/pictures.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "roomview/roomprint.h"
#include "seaterfixture.h"
#include "ui/gdiplus.h"
#include "viewfixture.h"

#include <QApplication>
#include <QPageLayout>
#include <QPrinter>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace qv;
using namespace qv::testing;

namespace {

// 300 round tables of eight seats in a 20 x 15 grid, 3800 x 2100 units.
struct TPrintRoom {
    TPrintRoom()
    {
        // The grid's extent: 20 columns * 190 = 3800 and 15 rows * 140 = 2100. PrintToPdf passes
        // the same two numbers to TiledOutputHeight, so change them together.
        world.room->FRect = TQVRect::Create(0, 0, 3800, 2100);
        for (int i = 0; i < 300; ++i) {
            std::unique_ptr<TQV_Table> t = TableFactory().CreateRoundTable(8, 180, "rctable2", false);
            t->MoveAbsolute((i % 20) * 190, (i / 20) * 140);
            // The room takes the table over and t is empty afterwards; the returned pointer is the
            // way to reach its seats.
            auto* raw = static_cast<TQV_Table*>(world.room->AddChild(std::move(t)));
            std::vector<TQV_Seat*> seats(raw->FSeats.begin(), raw->FSeats.end());
            world.seating->AddSeatList(seats);
            for (TQV_Seat* s : seats)
                s->SetGuest(world.AddGuest("Guest " + std::to_string(world.guests.size())));
        }
        world.room->CalcCenterPoints();
    }
    SeaterWorld world;
};

// A global pointer rather than a function static, so that main can destroy the room while the
// application and the drawing objects still exist.
std::unique_ptr<TPrintRoom> gPrintRoom;

TPrintRoom& Room()
{
    if (!gPrintRoom)
        gPrintRoom = std::make_unique<TPrintRoom>();
    return *gPrintRoom;
}

// The highest resident size the process has reached, in kilobytes on Linux. It never falls, so a
// later benchmark shows growth only where it exceeds the peak of those before it.
long PeakKB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void PrintToPdf(benchmark::State& state, bool tiled)
{
    // Fetched before the first PeakKB call and the loop, so building the room counts neither as
    // print time nor as memory growth.
    TPrintRoom& r = Room();
    const std::string file = "/tmp/qv_print_bench_" + std::to_string(::getpid()) + ".pdf";
    TRoomPrintSettings s;
    s.Options = TViewOptions{voSeatNumbers, voGuestLabelsFull, voGuestRole1, voTableLabels};
    s.Margins = {10, 10, 10, 10};
    s.Tiled = tiled;
    // A4 landscape, 1 cm overlap: 900 mm wide gives 4 columns and 3 rows.
    s.OutputWidth = 900;
    // Keeping the room's ratio, 900 * 2100 / 3800 is about 497 mm. Even without margins, three
    // sheets across reach 3 * 297 - 2 * 10 = 871 mm and two down 2 * 210 - 10 = 410 mm, so fewer
    // than 4 x 3 can't hold it.
    s.OutputHeight = TiledOutputHeight(900, 3800, 2100);
    s.Overlap = TiledOverlapMM("1cm");
    const long before = PeakKB();
    int64_t bytes = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(5, 5, 5, 5),
                                          QPageLayout::Millimeter));
        if (tiled) {
            // The grid depends on the printer's own metrics, so it can be checked only once a
            // printer is set up. The check stops the run if changed settings would make the
            // benchmark's name untrue.
            const TTileGrid g = CalcTileGrid(PrinterSheetMetrics(printer), s.Margins, s.OutputWidth, s.OutputHeight,
                                             s.Overlap);
            if (g.Sheets() != 12) {
                state.SkipWithError("the settings do not give 12 sheets");
                return;
            }
        }
        const bool ok = tiled ? PrintRoomTiled(printer, *r.world.room, s, vmGuestMode)
                              : PrintRoomSingle(printer, *r.world.room, s, vmGuestMode);
        if (!ok) {
            state.SkipWithError("printing failed");
            return;
        }
        // Each iteration writes the same file again, so the counter below reports the size from
        // the last one.
        bytes = int64_t(std::filesystem::file_size(file));
    }
    state.counters["pdf_MB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_growth_MB"] = double(PeakKB() - before) / 1024.0;
    std::filesystem::remove(file);
}

void BM_RoomPrintOneSheet300(benchmark::State& state) { PrintToPdf(state, false); }
// Three fixed iterations, instead of letting the library repeat a slow print until its minimum
// time is reached.
BENCHMARK(BM_RoomPrintOneSheet300)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RoomPrintTiled12Sheets300(benchmark::State& state) { PrintToPdf(state, true); }
BENCHMARK(BM_RoomPrintTiled12Sheets300)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin while being constructed. The
    // element types are registered before the benchmarks run, because the first of them builds the
    // room.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    gPrintRoom.reset(); // before the application goes
    FreeDrawingObjects();
    return 0;
}
