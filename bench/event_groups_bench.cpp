// An event's groups at 1,000 to 40,000 guests in groups of four, or all in one group:
// every group deleted at once (the guest tree's Delete Group with all groups selected,
// members kept), the event closed (the open one, and one that is not), and group imports
// of 1,000 to 10,000 guests (a new group per row, or every row into one group). Yardstick: four times the
// guests within 4.4 times the time, and under a second at 10,000.
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/guestimport.h"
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

// Group rows making the guests: a new group of four per row, or every row adding one
// guest to the same group; in import, as the import dialog sets the main window.
void BM_ImportGroups(benchmark::State& state)
{
    Setup();
    const int guests = int(state.range(0));
    const bool oneGroup = state.range(1) != 0;
    qv::testing::FakeEventHost host;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = std::make_unique<qv::TQV_Event>();
        host.FEvent = event.get();
        host.FInImport = true;
        std::string csv = "id,name,m,f\n";
        if (oneGroup) {
            auto group = std::make_unique<qv::TQV_GuestGroup>(event.get(), qv::TGenericDataSet());
            group->SetGroupName("All");
            const std::string id = qv::GUIDToIDString(event->GetGuestGroupList().AddGroup(std::move(group))->GetGUID());
            for (int i = 0; i < guests; ++i)
                csv += id + ",All," + std::to_string(i % 2) + "," + std::to_string(1 - i % 2) + "\n";
        } else {
            for (int i = 0; i < guests / 4; ++i)
                csv += ",Family " + std::to_string(i) + ",2,2\n";
        }
        state.ResumeTiming();
        qv::TImportResultData result;
        qv::ImportDataGroup(*event, csv, "groups.csv", "guestgroup_ID,GROUPNAME,NUM_OF_GROUPMALES,NUM_OF_GROUPFEMALES",
                            ",", true, &result);
        state.PauseTiming();
        if (result.EInsertCount() != guests)
            state.SkipWithError("guests not added");
        host.FInImport = false;
        host.FLoading = true;
        event.reset();
        host.FEvent = nullptr;
        host.FLoading = false;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportGroups)
    ->ArgsProduct({{1000, 2500, 4000, 10000}, {0, 1}})
    ->ArgNames({"guests", "oneGroup"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
