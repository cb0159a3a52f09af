// The shell's two speed targets. Start-up: the main window made and shown (settings,
// menus, fonts, a new event) beside a bare Qt program showing an empty window, both
// in one running application. Opening a large event: 5,000 guests, 300 round tables of
// ten, 3,000 seated, 5,000 relations, opened as the user opens it (lock, read, swap,
// notices) beside the event reader alone on the same text.
#include "app/mainform.h"
#include "app/startup.h"
#include "bench/support/appbench.h"
#include "event/eventdata.h"
#include "event/eventxml.h"
#include "event/rooms.h"
#include "model/seats.h"
#include "model/tablefactory.h"

#include <QApplication>
#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

bench::TScratchApp& TheWorld()
{
    static bench::TScratchApp w("app_shell_bench");
    return w;
}

void BM_BareWindowShown(benchmark::State& state)
{
    TheWorld();
    for (auto _ : state) {
        QMainWindow w;
        w.resize(1024, 768);
        w.show();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_BareWindowShown)->Unit(benchmark::kMillisecond);

void BM_MainWindowShown(benchmark::State& state)
{
    TheWorld();
    for (auto _ : state) {
        TQVMainForm form(std::make_unique<bench::TAnswerAllDialogs>(2));
        form.show();
        form.FormShow();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond);

// The large event written once as a file.
struct LargeEvent {
    std::unique_ptr<TQVMainForm> form;
    std::string file;
    std::string text;
    LargeEvent()
    {
        bench::TScratchApp& w = TheWorld();
        form = std::make_unique<TQVMainForm>(std::make_unique<bench::TAnswerAllDialogs>(2));
        TQV_Event& ev = *form->Event();
        std::mt19937 rng(11);
        std::vector<TQV_Guest*> guests;
        for (int i = 0; i < 5000; ++i) {
            TQV_Guest* g = ev.AddNewGuest();
            TGenericDataSet& d = *g->GetDataset();
            d.SetField("FIRSTNAME", "Guest" + std::to_string(i));
            d.SetField("SURNAME", "Family" + std::to_string(rng() % 900));
            d.SetField("CITY", "City " + std::to_string(rng() % 40));
            d.SetField("EMAIL", "guest" + std::to_string(i) + "@example.org");
            guests.push_back(g);
        }
        for (int i = 0; i < 5000; ++i)
            ev.SetRelation(guests[rng() % 5000]->GetGUID(), guests[rng() % 5000]->GetGUID(),
                           TPreference(int8_t(rng() % 13) - 6), "KNOWS");
        TQV_Group* room = dynamic_cast<TRoomList*>(ev.GetRoomList())->AddRoom("Hall");
        for (int t = 0; t < 300; ++t) {
            TQV_Object* table = room->AddChild(TableFactory().CreateRoundTable(10, 150, "", false));
            table->MoveAbsolute((t % 20) * 300, (t / 20) * 300);
        }
        TQV_ObjectList seats;
        room->GetSeats(seats);
        std::vector<TQV_Seat*> seatList;
        for (TQV_Object* s : seats)
            seatList.push_back(static_cast<TQV_Seat*>(s));
        ev.GetEventSeating()->AddSeatList(seatList);
        for (size_t i = 0; i < seatList.size() && i < guests.size(); ++i)
            ev.GetEventSeating()->SeatGuest(seatList[i], guests[i]);
        text = EventToXML(ev);
        file = w.Home + "/large.qve";
        std::ofstream(file, std::ios::binary) << text;
        ev.SetModified(false);  // built here, not changed by a user
        form->NewEvent();
    }
};

LargeEvent& TheLargeEvent()
{
    static LargeEvent e;
    return e;
}

void BM_OpenLargeEvent(benchmark::State& state)
{
    LargeEvent& e = TheLargeEvent();
    for (auto _ : state) {
        e.form->OpenEventFile(e.file);
        benchmark::DoNotOptimize(e.form->Event());
    }
    state.counters["guests"] = double(e.form->Event()->GetGuestList().GetCount());
    state.counters["MB"] = double(e.text.size()) / 1e6;
}
BENCHMARK(BM_OpenLargeEvent)->Unit(benchmark::kMillisecond);

void BM_ReaderAlone(benchmark::State& state)
{
    LargeEvent& e = TheLargeEvent();
    for (auto _ : state) {
        std::unique_ptr<TQV_Event> ev = LoadEventFromMemory(e.text, e.file);
        e.form->SetOpenEvent(e.form->Event());  // the reader made its event the open one
        benchmark::DoNotOptimize(ev.get());
        ev.reset();
    }
}
BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
