// Quick entry: 1,000 guests typed row by row into the grid through QTest (a surname
// and Enter, which makes the guest and the next empty row), each iteration one row,
// with the guest tree window shown (tree:1) and without it (tree:0); beside the same
// guests made with AddNewGuest and SetField without any window.
#include "app/guesteditor.h"
#include "app/guesttree.h"
#include "app/guesttreehost.h"
#include "app/guestwindowshost.h"
#include "app/mainform.h"
#include "app/quickentry.h"
#include "app/startup.h"
#include "bench/support/appbench.h"
#include "event/eventdata.h"
#include "ui/controls/stringgrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

struct World {
    std::unique_ptr<bench::TScratchApp> scratch;
    std::unique_ptr<TQVMainForm> form;
    TMyDockManager* docks = nullptr;
    World()
    {
        ::setenv("QV_DATA_DIR", (fs::path(__FILE__).parent_path().parent_path() / "data").c_str(), 0);
        scratch = std::make_unique<bench::TScratchApp>("app_quickentry_bench");
        form = std::make_unique<TQVMainForm>(std::make_unique<bench::TAnswerAllDialogs>());
        docks = new TMyDockManager(form.get());
    }
    ~World()
    {
        FreeGuestWindows();
        form.reset();
    }
};

World& TheWorld()
{
    static World w;
    return w;
}

void BM_QuickEntryRowTyped(benchmark::State& state)
{
    World& w = TheWorld();
    w.form->NewEvent();
    TQuickEntryForm* qe = CreateQuickEntry(w.docks);
    qe->resize(1000, 700);
    qe->show();
    qe->FillGuestGrid();
    // With the guest tree shown, each new guest adds its node to both trees.
    static TNoGuestTreeMainForm treeHost;
    const bool withTree = state.range(0) != 0;
    if (withTree) {
        CreateGuestTreeWindows(w.docks, &treeHost);
        GuestTreeWindow()->resize(300, 700);
        GuestTreeWindow()->show();
    }
    QApplication::setActiveWindow(qe);
    TQVStringGrid* grid = qe->Grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->Model()->index(grid->RowCount() - 1, 1));
    const int before = w.form->Event()->GetGuestList().GetCount();
    int n = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("Surname%1").arg(n++);
        // The new-guest row (Enter has moved there; a refill may have reset the cell).
        grid->setCurrentIndex(grid->Model()->index(grid->RowCount() - 1, 1));
        QTest::keyClick(grid, 'S');
        QApplication::processEvents();
        QWidget* editor = nullptr;
        for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
            editor = e;
        if (!editor) {
            state.SkipWithError("no cell editor");
            break;
        }
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    if (w.form->Event()->GetGuestList().GetCount() != before + n)
        state.SkipWithError("not every typed row made a guest");
    FreeQuickEntry();
    if (withTree)
        FreeGuestTreeWindows();
}
BENCHMARK(BM_QuickEntryRowTyped)->ArgName("tree")->Arg(1)->Arg(0)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_AddNewGuestAndSetField(benchmark::State& state)
{
    World& w = TheWorld();
    w.form->NewEvent();
    int n = 0;
    for (auto _ : state) {
        TQV_Guest* g = w.form->Event()->AddNewGuest();
        g->GetDataset()->SetField("SURNAME", "Surname" + std::to_string(n++));
    }
}
BENCHMARK(BM_AddNewGuestAndSetField)->Iterations(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
