// A 600-guest event in the offscreen main window: 60 round tables of 10, relations -6..6
// on about a third of the pairs, a couple every ten guests. The main window's idle
// update with every guest selected one by one in the guest tree, beside the same update
// with one selected guest (target: within 2x); seating all 600 selected guests through
// the Guests menu's room entry with each engine, beside the same driver run headless on
// the same event without progress window or selection (target: within 1.2x).
// Run in Release with QV_DATA_DIR pointing at the shipped files.
#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/mainform.h"
#include "bench/support/appbench.h"
#include "event/eventdata.h"
#include "event/guestrelations.h"
#include "event/rooms.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "seating/genetic.h"
#include "seating/guestseater.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

using namespace qv;

namespace {

using Clock = std::chrono::steady_clock;

struct TSeatingEvent {
    bench::TScratchApp app{"app_seating_bench"};
    std::unique_ptr<TQVMainForm> form;
    std::vector<TQV_Guest*> guests;
    TQV_Group* room = nullptr;

    TSeatingEvent()
    {
        form = std::make_unique<TQVMainForm>(std::make_unique<bench::TAnswerAllDialogs>());
        form->resize(1280, 900);
        form->show();
        form->FormShow();
        QApplication::processEvents();
        TQV_Event& ev = *form->Event();
        form->FLoading = true;
        for (int i = 0; i < 600; ++i) {
            guests.push_back(ev.AddNewGuest());
            TGenericDataSet& d = *guests.back()->GetDataset();
            d.SetField("FIRSTNAME", "Guest" + std::to_string(i));
            d.SetField("SURNAME", "Family" + std::to_string(i % 200));
        }
        room = EventRooms(&ev)->AddRoom("Hall");
        for (int t = 0; t < 60; ++t)
            room->AddChild(TableFactory().CreateRoundTable(10, 150, "", false))->MoveAbsolute((t % 10) * 400, (t / 10) * 400);
        room->AddView();
        TGuestRelationList& rel = ev.GetGuestRelationList();
        for (size_t i = 0; i + 1 < guests.size(); i += 10) {
            rel.SetRelation(guests[i]->GetGUID(), guests[i + 1]->GetGUID(), "ESCORT", 5, false);
            rel.SetRelation(guests[i + 1]->GetGUID(), guests[i]->GetGUID(), "ESCORT", 5, false);
        }
        std::mt19937_64 rng(42);
        for (size_t a = 0; a < guests.size(); ++a)
            for (size_t b = a + 1; b < guests.size(); ++b)
                if (rng() % 3 == 0 && !rel.Find(guests[a]->GetGUID(), guests[b]->GetGUID()))
                    if (const int pref = int(rng() % 13) - 6)
                        rel.SetRelation(guests[a]->GetGUID(), guests[b]->GetGUID(), "", pref, false);
        form->FLoading = false;
        form->NotifyGuestListChange(true);
        QApplication::processEvents();
    }

    TGuestTreeviewFrame* Tree() { return GuestTreeWindow()->GuestTreeviewFrame; }
    // As clicks with Ctrl give: one selection range per guest.
    void SelectOneByOne(size_t count)
    {
        Tree()->TreeView()->selectionModel()->clearSelection();
        for (size_t i = 0; i < count; ++i)
            Tree()->SelectGuest(guests[i], false, false);
        QApplication::processEvents();
    }
    void UnseatAll()
    {
        for (TQV_Guest* g : guests)
            if (TQV_Seat* s = g->GetSeat())
                s->ClearSeat();
        QApplication::processEvents();
    }
    int Seated() const
    {
        int n = 0;
        for (TQV_Guest* g : guests)
            n += g->GetSeat() != nullptr;
        return n;
    }
    QAction* RoomEntry()
    {
        form->UpdateActions();
        for (QMenu* m : form->menuBar()->findChildren<QMenu*>())
            if (m->menuAction()->objectName() == "SEATGUEST_SEL") {
                emit m->aboutToShow();
                for (QAction* a : m->actions())
                    if (a->text() == "in Room \"Hall\"")
                        return a;
            }
        return nullptr;
    }
};

TSeatingEvent& Event()
{
    // Left to the process end: the windows must not outlive the application object.
    static TSeatingEvent* e = new TSeatingEvent;
    return *e;
}

void BM_IdleUpdate(benchmark::State& state)
{
    TSeatingEvent& e = Event();
    e.SelectOneByOne(size_t(state.range(0)));
    for (auto _ : state)
        e.form->UpdateActions();
    state.counters["selected"] = e.Tree()->GetSelCount();
}
BENCHMARK(BM_IdleUpdate)->Arg(1)->Arg(600)->Unit(benchmark::kMicrosecond);

// range(0): 0 the greedy seater, 1 the genetic optimiser; range(1): 1 in the program.
void BM_Seat600(benchmark::State& state)
{
    TSeatingEvent& e = Event();
    const bool genetic = state.range(0) != 0, inProgram = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        e.UnseatAll();
        e.form->SystemData().SetField("SYS_USE_GA_SEATING", genetic ? "1" : "0");
        QAction* entry = nullptr;
        if (inProgram) {
            e.SelectOneByOne(e.guests.size());
            entry = e.RoomEntry();
        } else {
            e.Tree()->TreeView()->selectionModel()->clearSelection();
        }
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        if (entry) {
            entry->trigger();
        } else {
            const TSeatingRun run;
            if (genetic)
                GeneticSeatGuestsInRoom(e.room, e.guests, true, true, run);
            else
                AutoSeatGuestsInRoom(e.room, e.guests, true, true, run);
        }
        QApplication::processEvents();
        state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        state.counters["seated"] = e.Seated();
        state.counters["score"] = TGuestSeater(e.room, false, TSeatingRun{}).ScoreCurrentSeating();
        state.ResumeTiming();
    }
    state.SetLabel(std::string(genetic ? "genetic" : "greedy") + (inProgram ? ", Guests menu" : ", headless"));
}
BENCHMARK(BM_Seat600)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
