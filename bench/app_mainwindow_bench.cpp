// The language switch with every window open over an event of 5,000 guests and a room
// of 300 tables (target: under 1 s), beside making the main window with the same
// windows anew. Run in Release with QV_DATA_DIR pointing at the shipped files.
#include "app/mainform.h"
#include "app/startup.h"
#include "bench/support/appbench.h"
#include "event/eventdata.h"
#include "event/rooms.h"
#include "model/roomgroup.h"
#include "model/tablefactory.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

bench::TScratchApp& World()
{
    static bench::TScratchApp w("app_mainwindow_bench");
    return w;
}

// Every window of the main window shown.
void OpenEveryWindow(TQVMainForm& form)
{
    form.ShowGuestGroupTree(true);
    form.ShowTableLibrary(true);
    form.ShowSeatTree(true);
    form.ShowRelationMatrix(true);
    form.ShowGuestTree2(true);
    form.ShowQuickEntry(true);
    form.ShowTableDesigner(true);
}

std::unique_ptr<TQVMainForm> MakeMainWindow()
{
    auto form = std::make_unique<TQVMainForm>(std::make_unique<bench::TAnswerAllDialogs>());
    form->resize(1280, 900);
    form->show();
    form->FormShow();
    OpenEveryWindow(*form);
    QApplication::processEvents();
    return form;
}

struct TBigEvent {
    std::unique_ptr<TQVMainForm> form;
    TBigEvent()
    {
        World();
        form = MakeMainWindow();
        TQV_Event& ev = *form->Event();
        // Built as a load builds it: no notice per guest.
        form->FLoading = true;
        for (int i = 0; i < 5000; ++i) {
            TGenericDataSet& d = *ev.AddNewGuest()->GetDataset();
            d.SetField("FIRSTNAME", "Guest" + std::to_string(i));
            d.SetField("SURNAME", "Family" + std::to_string(i % 900));
        }
        TQV_Group* room = EventRooms(&ev)->AddRoom("Hall");
        for (int t = 0; t < 300; ++t)
            room->AddChild(TableFactory().CreateRoundTable(10, 150, "", false))->MoveAbsolute((t % 20) * 300, (t / 20) * 300);
        room->AddView();
        form->FLoading = false;
        form->NotifyGuestListChange(true);
        QApplication::processEvents();
    }
};

TBigEvent& BigEvent()
{
    static TBigEvent e;
    return e;
}

// Made first: the program holds one main window at a time, and the big one stays.
void BM_MainWindowWithEveryWindowMadeAnew(benchmark::State& state)
{
    World();
    for (auto _ : state) {
        std::unique_ptr<TQVMainForm> form = MakeMainWindow();
        benchmark::DoNotOptimize(form.get());
        form.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_MainWindowWithEveryWindowMadeAnew)->Unit(benchmark::kMillisecond);

void BM_ApplyLanguageEveryWindowOpen(benchmark::State& state)
{
    TBigEvent& e = BigEvent();
    for (auto _ : state) {
        e.form->ApplyLanguage();
        QApplication::processEvents();
    }
    state.counters["guests"] = double(e.form->Event()->GetGuestList().GetCount());
}
BENCHMARK(BM_ApplyLanguageEveryWindowOpen)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
