// The language switch with every window open over an event of 5,000 guests and a room
// of 300 tables (target: under 1 s), beside making the main window with the same
// windows anew. Run in Release with QV_DATA_DIR pointing at the shipped files.
#include "app/mainform.h"
#include "app/startup.h"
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

class TQuietDialogs : public IQVShellDialogs {
public:
    int YesNoCancel(const std::string&, const std::vector<std::string>&) override { return 7; }
    int YesNo(const std::string&, const std::vector<std::string>&) override { return 7; }
    int YesNoDontAsk(const std::string&) override { return 7; }
    void ErrorText(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    bool OpenFileName(const std::string&, const std::string&, const std::string&, std::string&) override { return false; }
    bool SaveFileName(const std::string&, const std::string&, const std::string&, const std::string&,
                      std::string&) override
    {
        return false;
    }
};

struct TBenchWorld {
    std::string home;
    std::unique_ptr<QApplication> app;
    TBenchWorld()
    {
        char tmpl[] = "/tmp/qvbench-XXXXXX";
        home = ::mkdtemp(tmpl);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "app_mainwindow_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        RegisterProgramServices();
    }
    ~TBenchWorld()
    {
        // The application outlives the statics it would free in its post routines.
        (void)app.release();
        fs::remove_all(home);
    }
};

TBenchWorld& World()
{
    static TBenchWorld w;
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
    auto form = std::make_unique<TQVMainForm>(std::make_unique<TQuietDialogs>());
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
