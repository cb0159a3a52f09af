// Report pictures of whole rooms (RenderObjectBitmap, the picture at most 3,000
// pixels a side): halls of 60 x 40, 95 x 95, 120 x 90 and 400 x 10 m with 40 tables
// of six seats, guests on every seat, without and with guest name labels. Time and
// peak memory follow the picture's pixels, not the room's area. Yardstick: making and
// clearing a blank bitmap of the picture's size. Peak memory is the process's
// high-water mark over the run (reset through /proc/self/clear_refs). Run in Release.

#include "app/roomrender.h"
#include "bench/support/roombench.h"
#include "drawing/graphics.h"
#include "event/rooms.h"
#include "eventxmlfixture.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

using namespace qv;
using namespace qv::testing;

namespace {

struct Hall {
    int32_t W, H; // units (cm)
};
constexpr Hall kHalls[] = {{6000, 4000}, {9500, 9500}, {12000, 9000}, {40000, 1000}};

// KiB of the process's resident set: now, and its peak since the last reset.
int64_t statusKiB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line))
        if (line.rfind(k, 0) == 0)
            return std::stoll(line.substr(k.size()));
    return -1;
}
// Free heap pages go back first, so that the peak counts what the picture takes.
void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Fixture {
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> event = std::make_unique<TQV_Event>();
    explicit Fixture(const Hall& hall)
    {
        // The environment draws through the tests' recording canvas: pictures here go
        // through the program's Qt canvas.
        InitGraphicsFactory();
        FreeTableStyleManager();
        FreeDrawingObjects();
        InitDrawingObjects();
        env.host.SetOpenEvent(event.get());
        TQV_Group* room = EventRooms(event.get())->AddRoom("Hall");
        room->FRect.Width = hall.W;
        room->FRect.Height = hall.H;
        std::vector<TQV_Seat*> seats;
        for (int i = 0; i < 40; ++i) {
            auto* t = static_cast<TQV_Table*>(
                room->AddChild(TableFactory().CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 0, false)));
            // Spread over the hall, the last one in its far corner.
            const int32_t x = int32_t(int64_t(hall.W - t->GetWidth() - 100) * (i % 8) / 7);
            const int32_t y = int32_t(int64_t(hall.H - t->GetHeight() - 100) * (i / 8) / 4);
            t->MoveAbsolute(x + 50, y + 50);
            for (TQV_Seat* s : t->FSeats)
                seats.push_back(s);
        }
        event->GetEventSeating()->AddSeatList(seats);
        for (TQV_Seat* s : seats) {
            TQV_Guest* g = event->AddNewGuest();
            g->GetDataset()->SetField("FIRSTNAME", "Maximilian");
            g->GetDataset()->SetField("SURNAME", "Hohenzollern");
            g->UpdateGuestName();
            event->GetEventSeating()->SeatGuest(s, g);
        }
    }
    ~Fixture()
    {
        env.host.SetOpenEvent(nullptr);
        event.reset();
    }
};

void BM_RoomPicture(benchmark::State& state)
{
    const Hall& hall = kHalls[state.range(0)];
    Fixture f(hall);
    const std::string id = state.range(1) ? "ROOM_0|guestnames|seatno_large" : "ROOM_0";
    IQVImagePtr picture;
    int64_t peak = 0;
    for (auto _ : state) {
        picture.reset();
        resetPeak();
        const int64_t before = statusKiB("VmRSS");
        picture = RenderObjectBitmap(f.event.get(), id);
        peak = std::max(peak, statusKiB("VmHWM") - before);
        benchmark::DoNotOptimize(picture.get());
    }
    if (!picture) {
        state.SkipWithError("no picture");
        return;
    }
    state.counters["room_m2"] = double(hall.W) * hall.H / 1e4;
    state.counters["picture_px"] = double(picture->GetWidth()) * picture->GetHeight();
    state.counters["peak_MiB"] = double(peak) / 1024;
}
BENCHMARK(BM_RoomPicture)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"hall", "labels"})
    ->Unit(benchmark::kMillisecond);

// A blank picture of the same pixels, made and cleared.
void BM_BlankPicture(benchmark::State& state)
{
    InitGraphicsFactory();
    const Hall& hall = kHalls[state.range(0)];
    const double s = 3000.0 / std::max(hall.W, hall.H);
    const int32_t w = int32_t(std::lround(hall.W * s)), h = int32_t(std::lround(hall.H * s));
    int64_t peak = 0;
    for (auto _ : state) {
        resetPeak();
        const int64_t before = statusKiB("VmRSS");
        IQVBitmapPtr bmp = GetGraphicsFactory()->CreateBitmap(w, h, PixelFormat32bppARGB);
        bmp->GetGraphics()->Clear(0x00FFFFFF);
        peak = std::max(peak, statusKiB("VmHWM") - before);
        benchmark::DoNotOptimize(bmp.get());
    }
    state.counters["picture_px"] = double(w) * h;
    state.counters["peak_MiB"] = double(peak) / 1024;
}
BENCHMARK(BM_BlankPicture)->DenseRange(0, 3)->ArgNames({"hall"})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return qv::bench::RunRoomBenchmarks(argc, argv, KeepPictureMemoryInProcess); }
