// Everyday guest-tree commands over events of 1,000 to 40,000 guests (groups of 20,
// half the guests in groups): open (fill the tree), Select All, a filter after it, a
// guest added after it, invite all selected, a guest-list change with the relation
// matrix hidden and shown, deleting 1,000 guests with both windows listening,
// deleting every other guest selected, dropping the guests without group, selected,
// on a group, and after Select All a column header clicked and every guest confirmed.
// Yardstick: four times the guests within 4.4 times the time, and each command under
// a second at 10,000 guests. Run in Release; QV_BENCH_COLD=1 starts each run with empty
// caches (the figures of a command after other work), else a run finds the last one's
// data in the caches, which hold all of a small event and little of a large one.
#include "app/guesttreeframe.h"
#include "bench/support/coldcache.h"
#include "bench/support/countpart.h"
#include "bench/support/qtbenchmain.h"
#include "seating/ui/relationmatrix.h"

#include "controlsfixture.h"
#include "event/guestdata.h"
#include "event/guestrelations.h"
#include "guesttreefixture.h"
#include "model/dragobjects.h"
#include "model/guestdrag.h"
#include "seatuifixture.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/dockform.h"

#include <QHeaderView>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace qv;
using qv::bench::CountOff;
using qv::bench::CountOn;
using qv::bench::EvictCaches;
using qv::bench::StartCold;

const char* kFilters = R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS><FILTER id="FLT_CONFIRMED" type="PERSONLIST_FILTER"><sel-condition value="CONFIRMED"/></FILTER>
</QV_FILTERS>)";

struct TLargeEvent {
    explicit TLargeEvent(int guests)
    {
        qv::Testing::ControlsApplication();
        main.Filters.ReadText(kFilters);
        TQV_GuestGroup* group = nullptr;
        for (int i = 0; i < guests; ++i) {
            if (i % 40 == 0)
                group = w.Group("Group" + std::to_string(i / 40));
            TQV_Guest* g = i % 40 < 20 ? w.AddMember("Guest" + std::to_string(i), "Family" + std::to_string(i / 40), group)
                                       : w.AddGuest("Guest" + std::to_string(i), "Single" + std::to_string(i));
            if (i % 3 == 0)
                g->SetGuestState(csConfirmed);
            list.push_back(g);
        }
        TGuestRelationList& rel = w.ev->GetGuestRelationList();
        for (int i = 0; i + 1 < guests; i += 2)
            rel.SetRelation(list[size_t(i)]->GetGUID(), list[size_t(i + 1)]->GetGUID(), "LINK0", 4, false);
        frame = std::make_unique<TGuestTreeviewFrame>();
        frame->Create();
        frame->resize(800, 900);
        frame->show();
        matrix = std::make_unique<TFormRelationMatrix>(&manager);
        matrix->resize(800, 600);
    }
    qv::Testing::TFakeControlsHost controls;
    qv::testing::FakeGuestTreeMainForm main;
    qv::testing::FakeSeatingUIHost ui;
    qv::testing::GuestTreeWorld w;
    TMyDockManager manager;
    std::vector<TQV_Guest*> list;
    std::unique_ptr<TGuestTreeviewFrame> frame;
    std::unique_ptr<TFormRelationMatrix> matrix;
};

TLargeEvent& Event(int guests);

// One event per size, kept until the benchmarks end and freed before the application
// object: the windows must not outlive it.
std::map<int, std::unique_ptr<TLargeEvent>>& Events()
{
    static std::map<int, std::unique_ptr<TLargeEvent>> events;
    static const bool freedAtEnd = [] {
        qv::bench::AtBenchmarksEnd().emplace_back([] {
            for (auto& [guests, e] : events) {
                Event(guests); // its windows reach its hosts as they close
                e.reset();
            }
        });
        return true;
    }();
    (void)freedAtEnd;
    return events;
}

TLargeEvent& Event(int guests)
{
    std::unique_ptr<TLargeEvent>& e = Events()[guests];
    if (!e)
        e = std::make_unique<TLargeEvent>(guests);
    // The windows reach their event through the hosts: those of the size at hand, not
    // of the event made last.
    SetModelHost(&e->w.host);
    SetGuestTreeMainForm(&e->main);
    SetSeatingUIHost(&e->ui);
    return *e;
}

void SelectAll(TLargeEvent& e) { e.frame->FindFrameAction("GUESTLIST_SELECTALL")->trigger(); }

void BM_OpenFillTree(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        e.frame->FillGroupTree();
    }
    CountOff();
}

void BM_SelectAll(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        e.frame->TreeView()->clearSelection();
        SelectAll(e);
    }
    CountOff();
}

void BM_FilterAfterSelectAll(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    TQV_Filter* filter = e.main.GetFilter("FLT_CONFIRMED");
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        e.frame->ApplyFilter(nullptr);
        SelectAll(e);
        EvictCaches();
        state.ResumeTiming();
        CountOn();
        e.frame->ApplyFilter(filter);
    }
    CountOff();
    e.frame->ApplyFilter(nullptr);
}

void BM_InviteAllSelected(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    SelectAll(e);
    bool on = false;
    size_t invited = 0;
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        on = !on;
        const std::vector<TQV_Guest*> guests = e.frame->GetSelectedGuests();
        invited = guests.size();
        for (TQV_Guest* g : guests)
            g->SetInvited(on);
        e.frame->TreeView()->viewport()->repaint();
        e.frame->TreeView()->header()->viewport()->repaint();
    }
    CountOff();
    state.counters["guests"] = double(invited);
}

void BM_AddGuestAfterSelectAll(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    SelectAll(e);
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        TQV_Guest* g = e.w.AddGuest("Late", "Comer");
        e.frame->UpdateGuestNode(g);
        CountOff();
        state.PauseTiming();
        e.frame->RemoveGuestNode(g->GetGUID());
        state.ResumeTiming();
        CountOn();
    }
    CountOff();
}

void BM_GuestListNoticeMatrixHidden(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    e.matrix->hide();
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        e.matrix->ListNotice(TListNotice::GuestListChange);
    }
    CountOff();
}

void BM_GuestListNoticeMatrixShown(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    e.matrix->show();
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        e.matrix->ListNotice(TListNotice::GuestListChange);
    }
    CountOff();
    e.matrix->hide();
}

// Deleting 1,000 guests as the tree's delete command does, the hidden matrix listening:
// one notice for the batch.
void BM_DeleteThousand(benchmark::State& state)
{
    const int guests = int(state.range(0));
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        auto e = std::make_unique<TLargeEvent>(guests);
        EvictCaches();
        state.ResumeTiming();
        CountOn();
        e->w.host.Listeners().BeginListUpdate();
        for (int i = 0; i < 1000; ++i) {
            const TGUID id = e->list[size_t(i)]->GetGUID();
            e->list[size_t(i)]->Delete();
            e->frame->RemoveGuestNode(id);
        }
        e->w.host.Listeners().EndListUpdate();
        CountOff();
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        CountOn();
    }
    CountOff();
}

// Every other guest selected (a run of rows each) and deleted with the command, as a
// user does: the selection, the status line and the rows follow once, not per guest.
void BM_DeleteEveryOtherSelected(benchmark::State& state)
{
    const int guests = int(state.range(0));
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        auto e = std::make_unique<TLargeEvent>(guests);
        e->frame->AskYesNo = [](const std::string&, const std::string&) { return true; };
        {
            QItemSelection picked;
            for (TGuestTreeNode* n : e->frame->Model()->AllNodes())
                if (!n->IsGroup && e->frame->Model()->RowOf(n) % 2 == 0) {
                    const QModelIndex i = e->frame->Model()->IndexOf(n);
                    picked.select(i, i);
                }
            e->frame->TreeView()->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        EvictCaches();
        state.ResumeTiming();
        CountOn();
        e->frame->REMOVEPERSONExecute();
        CountOff();
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        CountOn();
    }
    CountOff();
}

// Every guest without a group selected and dropped on a group node at once, as a user
// drags them: the nodes move in the tree, the guests join the group.
void BM_DropGuestsOnGroup(benchmark::State& state)
{
    const int guests = int(state.range(0));
    size_t dropped = 0;
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        auto e = std::make_unique<TLargeEvent>(guests);
        auto drag = std::make_shared<TGuestDragObject>();
        QItemSelection picked;
        for (TQV_Guest* g : e->list)
            if (!g->GetGroup()) {
                drag->AddGuest(g);
                const QModelIndex i = e->frame->Model()->IndexOf(e->frame->Model()->FindNode(g->GetGUID()));
                picked.select(i, i);
            }
        e->frame->TreeView()->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        dropped = drag->Guests().size();
        const uint64_t token = StartDrag(drag);
        const std::string mime = EncodeDragMime(*drag, token);
        const QModelIndex target = e->frame->Model()->IndexOf(e->frame->Model()->RootNodes().front().get());
        EvictCaches();
        state.ResumeTiming();
        CountOn();
        if (!e->frame->DragDrop(mime, target, true, false))
            state.SkipWithError("the drop was refused");
        CountOff();
        state.PauseTiming();
        EndDrag(token);
        e.reset();
        state.ResumeTiming();
        CountOn();
    }
    CountOff();
    state.counters["guests"] = double(dropped);
}

// A column header clicked after Select All: ascending, descending, then the fill order.
void BM_SortByColumnAfterSelectAll(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    SelectAll(e);
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        e.frame->HeaderClick(0);
        e.frame->TreeView()->viewport()->repaint();
    }
    CountOff();
}

// Every guest selected confirmed, then unconfirmed, with the tree's command.
void BM_ConfirmAllSelected(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    SelectAll(e);
    bool on = false;
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        on = !on;
        e.frame->SetSelectedGuestsState(on ? csConfirmed : csUnconfirmed);
        e.frame->TreeView()->viewport()->repaint();
    }
    CountOff();
    size_t confirmed = 0;
    for (TQV_Guest* g : e.list)
        confirmed += g->GetGuestState() == csConfirmed ? 1 : 0;
    state.counters["confirmed"] = double(confirmed);
}

// The floors the commands above stand on, on this machine: one walk of the tree that
// resolves each guest by its GUID and asks the filter (a filter's own work, without the
// view), and one read of a field of every guest in list order. What the commands add to
// their growth beyond these is the view's; what these grow beyond four times is the
// memory's, as the event outgrows the caches.
void BM_FloorFilterEveryGuest(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    TQV_Filter* filter = e.main.GetFilter("FLT_CONFIRMED");
    const TGuestList* guests = e.frame->Model()->OpenGuestList();
    size_t shown = 0;
    const auto walk = [&](const auto& self, const std::vector<TGuestTreeNodePtr>& list) -> void {
        for (const TGuestTreeNodePtr& n : list) {
            self(self, n->Children);
            if (!n->IsGroup)
                if (TQV_Guest* g = TGuestTreeModel::ResolveGuestIn(guests, n->Guid))
                    shown += filter->EvaluateFilter(*g->GetDataset(), g) ? 1 : 0;
        }
    };
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        shown = 0;
        walk(walk, e.frame->Model()->RootNodes());
    }
    CountOff();
    state.counters["shown"] = double(shown);
}

void BM_FloorReadEveryGuest(benchmark::State& state)
{
    TLargeEvent& e = Event(int(state.range(0)));
    size_t confirmed = 0;
    CountOn();
    for (auto _ : state) {
        StartCold(state);
        confirmed = 0;
        for (TQV_Guest* g : e.list)
            confirmed += g->GetGuestState() == csConfirmed ? 1 : 0;
    }
    CountOff();
    state.counters["confirmed"] = double(confirmed);
}

#define QV_SIZES Arg(1000)->Arg(4000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_OpenFillTree)->QV_SIZES->Iterations(2);
BENCHMARK(BM_SelectAll)->QV_SIZES->Iterations(3);
BENCHMARK(BM_FilterAfterSelectAll)->QV_SIZES->Iterations(3);
BENCHMARK(BM_InviteAllSelected)->QV_SIZES->Iterations(2);
BENCHMARK(BM_AddGuestAfterSelectAll)->QV_SIZES->Iterations(5);
BENCHMARK(BM_GuestListNoticeMatrixHidden)->QV_SIZES->Iterations(5);
BENCHMARK(BM_GuestListNoticeMatrixShown)->QV_SIZES->Iterations(3);
BENCHMARK(BM_DeleteThousand)->QV_SIZES->Iterations(1);
BENCHMARK(BM_DeleteEveryOtherSelected)->QV_SIZES->Iterations(1);
BENCHMARK(BM_DropGuestsOnGroup)->QV_SIZES->Iterations(1);
BENCHMARK(BM_SortByColumnAfterSelectAll)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConfirmAllSelected)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FloorFilterEveryGuest)->QV_SIZES->Iterations(3);
BENCHMARK(BM_FloorReadEveryGuest)->QV_SIZES->Iterations(3);

} // namespace

QV_QT_BENCHMARK_MAIN()
