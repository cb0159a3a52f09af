// FillSeatTree of 5,000 seats at 500 tables with the tree state kept, beside filling a
// QStandardItemModel with the same rows. Yardstick: a fill under 200 ms.
// Select All in the seat list over 1,000 to 40,000 seats (tables of ten, half the seats
// taken), and after it a column header clicked (the rows sorted with the selection on
// them), a seat-list change (the tree filled anew, its state kept) and every seat
// unseated; the taken seats shown alone and all again: four times the seats within 4.4
// times the time, under a second at 10,000.
#include "bench/support/countpart.h"
#include "bench/support/qtbenchmain.h"
#include "seating/ui/seattreeframe.h"

#include "controlsfixture.h"
#include "seatuifixture.h"

#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace qv;

struct TTreeWorld {
    TTreeWorld()
    {
        qv::Testing::ControlsApplication();
        TQV_Group* room = w.AddRoom("Hall");
        for (int t = 0; t < 500; ++t)
            w.AddTable(room, 10, "T" + std::to_string(t));
        for (int i = 0; i < 2500; ++i)
            w.Seat(w.AddGuest("Guest" + std::to_string(i), "Family" + std::to_string(i / 4)), w.seats[size_t(i * 2)]);
        frame = std::make_unique<TSeatTreeviewFrame>();
        frame->Create();
        frame->resize(800, 900);
        frame->show();
        // Some state to keep: a collapsed table and a few selected seats.
        frame->SeatListTreeView->collapse(frame->Model()->index(3, 0));
        for (int k = 0; k < 20; ++k)
            frame->SeatListTreeView->selectionModel()->select(
                frame->Model()->index(k % 10, 0, frame->Model()->index(k * 7, 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    qv::Testing::TFakeControlsHost controls;
    qv::testing::FakeSeatingUIHost ui;
    qv::testing::SeatUIWorld w;
    std::unique_ptr<TSeatTreeviewFrame> frame;
};

TTreeWorld& World()
{
    static TTreeWorld& world = qv::bench::KeptUntilEnd(std::make_unique<TTreeWorld>());
    return world;
}

void BM_FillSeatTree(benchmark::State& state)
{
    TTreeWorld& t = World();
    for (auto _ : state)
        t.frame->FillSeatTree(t.w.rooms);
    state.counters["seats"] = t.frame->SeatCount();
}
BENCHMARK(BM_FillSeatTree)->Unit(benchmark::kMillisecond);

void BM_FillStandardItemModel(benchmark::State& state)
{
    TTreeWorld& t = World();
    QTreeView view;
    QStandardItemModel model;
    view.setModel(&model);
    view.resize(800, 900);
    view.show();
    for (auto _ : state) {
        model.clear();
        QStandardItem* root = model.invisibleRootItem();
        for (int r = 0; r < t.frame->Model()->TableCount(); ++r) {
            const QModelIndex ti = t.frame->Model()->index(r, 0);
            auto* table = new QStandardItem(t.frame->Model()->CellText(ti));
            for (int s = 0; s < t.frame->Model()->rowCount(ti); ++s)
                table->appendRow(new QStandardItem(t.frame->Model()->CellText(t.frame->Model()->index(s, 0, ti))));
            root->appendRow(table);
        }
        view.expandAll();
    }
}
BENCHMARK(BM_FillStandardItemModel)->Unit(benchmark::kMillisecond);

struct TSizedTree {
    explicit TSizedTree(int seats)
    {
        qv::Testing::ControlsApplication();
        TQV_Group* room = w.AddRoom("Hall");
        for (int t = 0; t < seats / 10; ++t)
            w.AddTable(room, 10, "T" + std::to_string(t));
        for (int i = 0; i < seats / 2; ++i) {
            guests.push_back(w.AddGuest("Guest" + std::to_string(i), "Family" + std::to_string(i / 4)));
            w.Seat(guests.back(), w.seats[size_t(i * 2)]);
        }
        ui.Filters.ReadText(R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS><FILTER id="FLT_SEATS_TAKEN" type="SEATLIST_FILTER"><sel-condition value="SEATED"/></FILTER></QV_FILTERS>)");
        frame = std::make_unique<TSeatTreeviewFrame>();
        frame->Create();
        frame->resize(800, 900);
        frame->show();
        frame->FillSeatTree(w.rooms);
    }
    qv::Testing::TFakeControlsHost controls;
    qv::testing::FakeSeatingUIHost ui;
    qv::testing::SeatUIWorld w;
    std::vector<TQV_Guest*> guests;
    std::unique_ptr<TSeatTreeviewFrame> frame;
};

// One tree per size, kept to the benchmarks' end: the windows must not outlive the
// application object.
TSizedTree& Sized(int seats)
{
    static std::map<int, TSizedTree*> trees;
    TSizedTree*& t = trees[seats];
    if (!t)
        t = &qv::bench::KeptUntilEnd(std::make_unique<TSizedTree>(seats));
    SetModelHost(&t->w.host);
    SetSeatingUIHost(&t->ui);
    return *t;
}

void BM_SeatTreeSelectAll(benchmark::State& state)
{
    TSizedTree& t = Sized(int(state.range(0)));
    QAction* all = t.frame->FindFrameAction("SEATLIST_SELECTALL");
    for (auto _ : state) {
        state.PauseTiming();
        t.frame->SeatListTreeView->clearSelection();
        state.ResumeTiming();
        qv::bench::CountOn();
        all->trigger();
        t.frame->SeatListTreeView->viewport()->repaint();
        qv::bench::CountOff();
    }
    state.counters["selected"] = t.frame->SelCount();
}
BENCHMARK(BM_SeatTreeSelectAll)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first column's header clicked three times, everything selected: ascending,
// descending, then the order of the room.
void BM_SeatTreeSortAfterSelectAll(benchmark::State& state)
{
    TSizedTree& t = Sized(int(state.range(0)));
    t.frame->FindFrameAction("SEATLIST_SELECTALL")->trigger();
    for (auto _ : state) {
        qv::bench::CountOn();
        t.frame->HeaderClick(0);
        t.frame->SeatListTreeView->viewport()->repaint();
        qv::bench::CountOff();
    }
    state.counters["selected"] = t.frame->SelCount();
}
// A seat-list change (a drop, a guest seated elsewhere) with every row selected: the
// tree filled anew, its state kept.
void BM_SeatTreeRefillAfterSelectAll(benchmark::State& state)
{
    TSizedTree& t = Sized(int(state.range(0)));
    t.frame->FindFrameAction("SEATLIST_SELECTALL")->trigger();
    for (auto _ : state) {
        qv::bench::CountOn();
        t.frame->ListNotice(TListNotice::SeatListChange);
        t.frame->SeatListTreeView->viewport()->repaint();
        qv::bench::CountOff();
    }
    state.counters["selected"] = t.frame->SelCount();
}
BENCHMARK(BM_SeatTreeRefillAfterSelectAll)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every seat selected and unseated with the list's command; seated again uncounted.
void BM_SeatTreeUnseatAllSelected(benchmark::State& state)
{
    TSizedTree& t = Sized(int(state.range(0)));
    int left = 0;
    for (auto _ : state) {
        t.frame->FindFrameAction("SEATLIST_SELECTALL")->trigger();
        qv::bench::CountOn();
        t.frame->FindFrameAction("UNSEATSEATS")->trigger();
        t.frame->SeatListTreeView->viewport()->repaint();
        qv::bench::CountOff();
        left = 0;
        for (TQV_Seat* s : t.w.seats)
            left += s->GetGuest() ? 1 : 0;
        for (size_t i = 0; i < t.guests.size(); ++i)
            t.w.Seat(t.guests[i], t.w.seats[i * 2]);
    }
    state.counters["seated_after"] = left;
}
BENCHMARK(BM_SeatTreeUnseatAllSelected)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The taken seats shown alone, then every seat again: half the rows hidden and shown.
void BM_SeatTreeFilterTakenAndBack(benchmark::State& state)
{
    TSizedTree& t = Sized(int(state.range(0)));
    int hidden = 0;
    for (auto _ : state) {
        qv::bench::CountOn();
        t.frame->ChooseSeatFilter("FLT_SEATS_TAKEN");
        t.frame->SeatListTreeView->viewport()->repaint();
        qv::bench::CountOff();
        hidden = 0;
        for (const QModelIndex& i : t.frame->Model()->AllNodes())
            hidden += t.frame->SeatListTreeView->isRowHidden(i.row(), i.parent()) ? 1 : 0;
        qv::bench::CountOn();
        t.frame->ChooseSeatFilter("");
        t.frame->SeatListTreeView->viewport()->repaint();
        qv::bench::CountOff();
    }
    state.counters["hidden"] = hidden;
}
BENCHMARK(BM_SeatTreeFilterTakenAndBack)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_SeatTreeSortAfterSelectAll)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

QV_QT_BENCHMARK_MAIN()
