// An event's groups at 1,000 to 40,000 guests in groups of four, or all in one group:
// every group deleted at once (the guest tree's Delete Group with all groups selected,
// members kept) and the event closed (the open one, and one that is not); group imports
// are timed by event_import_bench. Yardstick: four times the guests within 4.4 times the
// time, and under a second at 10,000.
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/guestrecords.h"
#include "event/nameanalysis.h"

#include "eventfakes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void Setup()
{
    qv::RegisterNameAnalysis();
    qv::EventPartFactories().GuestRecord = [] { return std::make_unique<qv::TGuestDataset>(); };
}

// Built as a file read builds it: no list notices on the way.
std::unique_ptr<qv::TQV_Event> MakeEvent(qv::testing::FakeEventHost& host, int guests, bool oneGroup)
{
    auto event = std::make_unique<qv::TQV_Event>();
    host.FLoading = true;
    qv::TGuestGroupList& groups = event->GetGuestGroupList();
    const int size = oneGroup ? guests : 4;
    for (int i = 0; i < guests / size; ++i) {
        qv::TQV_GuestGroup* g = groups.AddGroup(qv::TQV_GuestGroup::CreateEmpty(event.get()));
        for (int k = 0; k < size; ++k)
            event->AddNewGuestInGroup(g);
    }
    host.FLoading = false;
    return event;
}

void BM_DeleteEveryGroup(benchmark::State& state)
{
    Setup();
    const int guests = int(state.range(0));
    const bool oneGroup = state.range(1) != 0;
    qv::testing::FakeEventHost host;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = MakeEvent(host, guests, oneGroup);
        host.FEvent = event.get();
        qv::TGuestGroupList& groups = event->GetGuestGroupList();
        std::vector<qv::TQV_GuestGroup*> all;
        for (int32_t i = 0; i < groups.GetCount(); ++i)
            all.push_back(groups.GetGroup(i));
        state.ResumeTiming();
        host.FListeners.BeginListUpdate();
        groups.RemoveGroups(all);
        host.FListeners.EndListUpdate();
        state.PauseTiming();
        if (groups.GetCount() != 0 || event->GetGuestList().GetCount() != guests)
            state.SkipWithError("groups not deleted, or guests lost");
        host.FLoading = true;
        event.reset();
        host.FEvent = nullptr;
        host.FLoading = false;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteEveryGroup)
    ->ArgsProduct({{1000, 4000, 10000, 40000}, {0, 1}})
    ->ArgNames({"guests", "oneGroup"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CloseEvent(benchmark::State& state)
{
    Setup();
    const int guests = int(state.range(0));
    const bool open = state.range(1) != 0;
    const bool oneGroup = state.range(2) != 0;
    qv::testing::FakeEventHost host;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = MakeEvent(host, guests, oneGroup);
        auto other = std::make_unique<qv::TQV_Event>();
        host.FEvent = open ? event.get() : other.get();
        state.ResumeTiming();
        event.reset();
        state.PauseTiming();
        host.FEvent = nullptr;
        other.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloseEvent)
    ->ArgsProduct({{1000, 4000, 10000, 40000}, {1, 0}, {0, 1}})
    ->ArgNames({"guests", "open", "oneGroup"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
