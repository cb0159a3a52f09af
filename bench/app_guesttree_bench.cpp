// The guest tree over 5,000 guests in 500 groups with 9 columns: FillGroupTree with
// its state kept, beside filling a QStandardItemModel with the same texts; a filter by
// name and one find-bar keystroke, beside an upper-case substring loop over the names.
// Yardsticks: a fill under 200 ms, a filter or a keystroke under 50 ms.
#include "app/guesttreeframe.h"
#include "bench/support/qtbenchmain.h"

#include "controlsfixture.h"
#include "event/guestdata.h"
#include "guesttreefixture.h"

#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

// Each of the 500 groups is built below with ten members sharing one surname, so this condition
// picks exactly the ten guests of group 120 out of 5,000.
const char* kFilters = R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS><FILTER id="FLT_NAME" type="PERSONLIST_FILTER"><sel-condition value="SURNAME==Family120"/></FILTER>
</QV_FILTERS>)";

// One frame and its event, built once and shared by the benchmarks. Members are destroyed in
// reverse order, so the frame goes before the fixtures it works on; keep it declared last.
struct TTreeWorld {
    TTreeWorld()
    {
        qv::Testing::ControlsApplication();
        main.Filters.ReadText(kFilters);
        // Guest numbers run on across the groups: group 49 with k = 9 gives Guest499, Family49.
        // The find texts further down count on this numbering.
        for (int g = 0; g < 500; ++g) {
            TQV_GuestGroup* group = w.Group("Group" + std::to_string(g));
            for (int k = 0; k < 10; ++k) {
                TQV_Guest* guest = w.AddMember("Guest" + std::to_string(g * 10 + k), "Family" + std::to_string(g), group);
                guest->GetDataset()->SetField("CITY", "City" + std::to_string(k));
                guest->GetDataset()->SetField("EMAIL", "guest" + std::to_string(g * 10 + k) + "@example.org");
            }
        }
        frame = std::make_unique<TGuestTreeviewFrame>();
        frame->Create();
        frame->resize(800, 900);
        frame->show();
        // State to keep: collapsed groups and a few selected guests.
        for (int k = 0; k < 50; ++k)
            frame->TreeView()->collapse(frame->Model()->index(k * 3, 0));
        // Picks child row k % 10 under top-level row k * 7, so k = 19 selects row 9 under row 133.
        // Rows 0, 21, 42 and so on are also among the collapsed ones, so some selected guests lie
        // in closed groups.
        for (int k = 0; k < 20; ++k)
            frame->TreeView()->selectionModel()->select(frame->Model()->index(k % 10, 0, frame->Model()->index(k * 7, 0)),
                                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    qv::Testing::TFakeControlsHost controls;
    qv::testing::FakeGuestTreeMainForm main;
    qv::testing::GuestTreeWorld w;
    std::unique_ptr<TGuestTreeviewFrame> frame;
};

TTreeWorld& World()
{
    // Kept to the benchmarks' end: the windows must not outlive the application object.
    static TTreeWorld& world = qv::bench::KeptUntilEnd(std::make_unique<TTreeWorld>());
    return world;
}

void BM_FillGroupTree(benchmark::State& state)
{
    TTreeWorld& t = World();
    for (auto _ : state)
        t.frame->FillGroupTree();
    state.counters["guests"] = t.frame->GuestCount();
    state.counters["columns"] = double(t.frame->Model()->Columns().size());
}
BENCHMARK(BM_FillGroupTree)->Unit(benchmark::kMillisecond);

// The baseline takes its texts from the frame's own nodes through CellText, so making the texts is
// part of this time too. It walks two levels: top rows and their children.
void BM_FillStandardItemModel(benchmark::State& state)
{
    TTreeWorld& t = World();
    TGuestTreeModel* m = t.frame->Model();
    const int columns = m->columnCount();
    QTreeView view;
    QStandardItemModel model;
    view.setModel(&model);
    view.resize(800, 900);
    view.show();
    for (auto _ : state) {
        model.clear();
        // clear() also sets the column count to zero, so it has to be set again in each round.
        model.setColumnCount(columns);
        QStandardItem* root = model.invisibleRootItem();
        for (const auto& g : m->RootNodes()) {
            QList<QStandardItem*> row;
            for (int c = 0; c < columns; ++c)
                row.append(new QStandardItem(m->CellText(g.get(), c)));
            for (const auto& child : g->Children) {
                QList<QStandardItem*> sub;
                for (int c = 0; c < columns; ++c)
                    sub.append(new QStandardItem(m->CellText(child.get(), c)));
                // The children are attached while the group's row is still outside the model, so
                // the view hears of one insertion per group, not one per guest. The items belong
                // to the model from then on, and clear() frees them.
                row.front()->appendRow(sub);
            }
            root->appendRow(row);
        }
        view.expandAll();
    }
}
BENCHMARK(BM_FillStandardItemModel)->Unit(benchmark::kMillisecond);

void BM_ApplyNameFilter(benchmark::State& state)
{
    TTreeWorld& t = World();
    TQV_Filter* filter = t.main.GetFilter("FLT_NAME");
    bool on = false;
    for (auto _ : state) {
        // Odd rounds set the filter and even rounds take it off, so the reported time is a mean of
        // both directions.
        on = !on;
        t.frame->ApplyFilter(on ? filter : nullptr);
    }
}
BENCHMARK(BM_ApplyNameFilter)->Unit(benchmark::kMillisecond);

void BM_FindBarKeystroke(benchmark::State& state)
{
    TTreeWorld& t = World();
    t.frame->ShowFindBar();
    // Set before timing so the first measured change is a real one. Numbers starting with 49 are
    // 49, 490 to 499 and 4900 to 4999, 111 guests; the longer text leaves 11.
    t.frame->FindEdit->setText("Guest49");
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;  // one key typed, then one taken back
        t.frame->FindEdit->setText(longer ? QStringLiteral("Guest499") : QStringLiteral("Guest49"));
    }
}
BENCHMARK(BM_FindBarKeystroke)->Unit(benchmark::kMillisecond);

void BM_UpperCaseSubstringLoop(benchmark::State& state)
{
    TTreeWorld& t = World();
    std::vector<TQV_Guest*> guests;
    t.w.ev->GetGuestList().GetGuests(guests);
    // Already in upper case, because only the names are converted in the loop.
    const QString needle = QStringLiteral("GUEST499");
    for (auto _ : state) {
        int hits = 0;
        for (TQV_Guest* g : guests)
            hits += QString::fromStdString(g->GetGuestName()).toUpper().contains(needle) ? 1 : 0;
        // Nothing else reads the count, so without this the compiler could drop the search.
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_UpperCaseSubstringLoop)->Unit(benchmark::kMillisecond);

} // namespace

QV_QT_BENCHMARK_MAIN()
