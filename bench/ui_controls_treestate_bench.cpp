// Remembering and restoring a tree's selection over a rebuild: groups of guests with
// every other guest selected, 1,000 to 16,000 selected rows. Linear in the rows selected.
#include "ui/controls/qvtrees.h"
#include "ui/controls/treeviewstate.h"

#include <QApplication>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

namespace {

QApplication& App()
{
    // Static because QApplication holds on to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "ui_controls_treestate_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Different numbers give different GUIDs through D1. The fixed last byte keeps the GUID from being
// all zero, even for 0, which toUInt answers for a row without a number.
qv::TGUID Guid(uint32_t n)
{
    qv::TGUID g;
    g.D1 = n;
    g.D4[7] = 0x5A;
    return g;
}

constexpr int PerGroup = 20;

// Groups of PerGroup guests, each row carrying its number as GUID.
void FillGroups(QStandardItemModel& model, int groups)
{
    // Counts on through groups and guests alike: group 0 gets 1, its guests 2 to 21, group 1 gets
    // 22. No two rows share a number.
    uint32_t id = 1;
    for (int g = 0; g < groups; ++g) {
        auto* group = new QStandardItem(QString("Group %1").arg(g));
        group->setData(id++, Qt::UserRole);
        for (int i = 0; i < PerGroup; ++i) {
            auto* guest = new QStandardItem(QString("Guest %1").arg(i));
            guest->setData(id++, Qt::UserRole);
            // The number sits on the first column's item, so GUIDs have to be asked for with
            // column 0 indexes.
            group->appendRow({guest, new QStandardItem(QString::number(i))});
        }
        // The empty second item gives a group row as many columns as its guests have.
        model.appendRow({group, new QStandardItem});
    }
}

void BM_RestoreSelectedRows(benchmark::State& state)
{
    App();
    const int selected = int(state.range(0));
    QStandardItemModel model;
    // Half the guests are selected, 10 in each group of 20, so 1000 selected rows need 1000 * 2 /
    // 20 = 100 groups.
    FillGroups(model, selected * 2 / PerGroup);
    qv::TQVVirtualStringTree tree;
    tree.setModel(&model);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    const auto guidOf = [](const QModelIndex& i) { return Guid(i.data(Qt::UserRole).toUInt()); };
    qv::TTreeViewState remembered;
    // Takes guests 0, 2 up to 18 of each group. No two selected rows are neighbours, so they
    // cannot merge into longer ranges.
    for (int g = 0; g < model.rowCount(); ++g)
        for (int i = 0; i < PerGroup; i += 2)
            qv::TTreeViewState::Put(remembered.FSelected, guidOf(model.index(i, 0, model.index(g, 0))));
    // The remembered state is built once beforehand, so the loop times the restoring. From the
    // second pass on, the tree starts with the selection the pass before left.
    for (auto _ : state) {
        tree.RestoreState(remembered, guidOf);
        benchmark::DoNotOptimize(tree.selectionModel()->selection().size());
    }
    // Shows how many ranges the final selection is made of, next to the time it took.
    state.counters["ranges"] = double(tree.selectionModel()->selection().size());
    // The fit made by Complexity() needs the row count of each of the three sizes.
    state.SetComplexityN(selected);
}
BENCHMARK(BM_RestoreSelectedRows)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

// Remembering the same scattered selection before a rebuild, one range a row.
void BM_SaveSelectedRows(benchmark::State& state)
{
    App();
    const int selected = int(state.range(0));
    QStandardItemModel model;
    FillGroups(model, selected * 2 / PerGroup);
    qv::TQVVirtualStringTree tree;
    tree.setModel(&model);
    const auto guidOf = [](const QModelIndex& i) { return Guid(i.data(Qt::UserRole).toUInt()); };
    // Builds the selection row by row outside the timing; the Rows flag widens each index to its
    // whole row.
    for (int g = 0; g < model.rowCount(); ++g)
        for (int i = 0; i < PerGroup; i += 2)
            tree.selectionModel()->select(model.index(i, 0, model.index(g, 0)),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (auto _ : state) {
        // A new state for each pass, so that nothing remembered earlier is carried over; making
        // and freeing it is part of the time.
        qv::TTreeViewState remembered;
        tree.SaveState(remembered, guidOf);
        benchmark::DoNotOptimize(remembered.FSelected.Count());
    }
    state.SetComplexityN(selected);
}
BENCHMARK(BM_SaveSelectedRows)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
