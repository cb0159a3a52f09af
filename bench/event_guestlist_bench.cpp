// Guests added one at a time to an event of 1,000 to 40,000: a text person list read in
// (one guest per line) and guests added one by one, as quick entry adds them. A listener
// walks the guest list on every notice it hears, as the guest tree refills. Yardstick:
// four times the guests within 4.4 times the time, and under a second at 10,000.
// RelWithDebInfo, one pinned core, 1k / 4k / 10k / 40k, median of three: read in
// 8.9 / 33 / 99 / 351 ms (numbered afresh per line: 32 / 137 / 465 / 7,193 ms); 1,000
// added one by one 8.7 / 11.3 / 14.7 / 36.8 ms (11.5 / 19.3 / 44.7 / 269 ms).
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/guestrecords.h"
#include "event/nameanalysis.h"

#include "eventfakes.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

void Setup()
{
    qv::RegisterNameAnalysis();
    qv::EventPartFactories().GuestRecord = [] { return std::make_unique<qv::TGuestDataset>(); };
}

class TWalkingListener : public qv::IQVListListener {
public:
    explicit TWalkingListener(qv::TQV_Event*& event) : FEvent(event) {}
    void ListNotice(qv::TListNotice) override
    {
        if (FEvent)
            FEvent->GetGuestList().GetGuests(FSeen);
    }

private:
    qv::TQV_Event*& FEvent;
    std::vector<qv::TQV_Guest*> FSeen;
};

struct TBench {
    qv::testing::FakeEventHost host;
    qv::TQV_Event* current = nullptr;
    TWalkingListener listener{current};
    TBench()
    {
        Setup();
        host.FListeners.Add(qv::TListenerKind::GuestList, &listener);
    }
    std::unique_ptr<qv::TQV_Event> Open()
    {
        auto event = std::make_unique<qv::TQV_Event>();
        host.FEvent = event.get();
        current = event.get();
        return event;
    }
    // An event holding that many guests, added as a load adds them.
    std::unique_ptr<qv::TQV_Event> OpenWithGuests(int guests)
    {
        auto event = Open();
        host.FLoading = true;
        for (int i = 0; i < guests; ++i)
            event->AddNewGuest();
        host.FLoading = false;
        return event;
    }
    void Close(std::unique_ptr<qv::TQV_Event>& event)
    {
        host.FLoading = true;
        current = nullptr;
        event.reset();
        host.FEvent = nullptr;
        host.FLoading = false;
    }
};

void BM_LoadPersonList(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const std::string file =
        (std::filesystem::temp_directory_path() / ("qv-personlist-" + std::to_string(lines) + ".txt")).string();
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < lines; ++i)
            out << "Firstname" << i << ",Surname" << i % 997 << ",,Bern,CH,30" << i % 100 << ",p" << i
                << "@example.org\n";
    }
    TBench b;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = b.Open();
        state.ResumeTiming();
        event->GetGuestList().LoadData(file);
        state.PauseTiming();
        if (event->GetGuestList().GetCount() != lines)
            state.SkipWithError("guests missing");
        b.Close(event);
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_LoadPersonList)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(40000)->ArgName("lines")->Unit(benchmark::kMillisecond)->Iterations(1);

// Guests added one at a time to an event that already has that many.
void BM_AddGuestsOneByOne(benchmark::State& state)
{
    const int guests = int(state.range(0));
    TBench b;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = b.OpenWithGuests(guests);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            event->AddNewGuest();
        state.PauseTiming();
        if (event->GetGuestList().GetCount() != guests + 1000)
            state.SkipWithError("guests missing");
        b.Close(event);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddGuestsOneByOne)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(40000)->ArgName("guests")->Unit(benchmark::kMillisecond)->Iterations(1);

// A new group of 1,000 guests filled in an event that already has that many, with a
// room filter chosen (as the new-group command does). RelWithDebInfo, one pinned core,
// load 13-19, 1k / 4k / 10k / 40k, three runs: 20-23 / 19-24 / 20-23 / 22-33 ms (a
// notice and a filter pass per guest made: 78-157 / 132-166 / 228-271 / 452-473 ms).
void BM_FillGroup(benchmark::State& state)
{
    const int guests = int(state.range(0));
    TBench b;
    qv::testing::FakeFilter filter;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = b.OpenWithGuests(guests);
        qv::TQV_GuestGroup* group = event->GetGuestGroupList().AddGroup(qv::TQV_GuestGroup::CreateEmpty(event.get()));
        b.host.FRoomFilter = &filter;
        state.ResumeTiming();
        group->populateGroup(400, 400, 200);
        state.PauseTiming();
        b.host.FRoomFilter = nullptr;
        if (event->GetGuestList().GetCount() != guests + 1000)
            state.SkipWithError("guests missing");
        b.Close(event);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillGroup)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(40000)->ArgName("guests")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
