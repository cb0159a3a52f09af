// The status bar's six counts of an event of 10,000 guests, read after a guest notice
// made them stale (the recount the 250 ms timer runs), beside a bare loop over the
// same guests reading the same states. Target: under 1 ms. Run in Release.

#include "app/statusbar.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "model/guests.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace qv;

namespace {

constexpr int kGuests = 10000;

TQV_Event& BigEvent()
{
    static std::unique_ptr<TQV_Event> ev = [] {
        auto e = std::make_unique<TQV_Event>();
        for (int i = 0; i < kGuests; ++i) {
            TQV_Guest* g = e->AddNewGuest();
            g->SetInvited(i % 5 != 0);
            if (i % 3 == 0)
                g->SetGuestState(csConfirmed);
            else if (i % 7 == 0)
                g->SetGuestState(csCancelled);
        }
        return e;
    }();
    return *ev;
}

void BM_StatusCountsAfterNotice(benchmark::State& state)
{
    TQV_Event& ev = BigEvent();
    for (auto _ : state) {
        ev.GetGuestList().SetDataChanged();
        benchmark::DoNotOptimize(ReadStatusCounts(ev));
    }
}
BENCHMARK(BM_StatusCountsAfterNotice)->Unit(benchmark::kMicrosecond);

void BM_BareLoopOverGuests(benchmark::State& state)
{
    TQV_Event& ev = BigEvent();
    TGuestList& list = ev.GetGuestList();
    for (auto _ : state) {
        int32_t confirmed = 0, cancelled = 0, seated = 0, invited = 0;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            const TQV_Guest* g = list.GetGuest(i);
            confirmed += g->GetGuestState() == csConfirmed;
            cancelled += g->GetGuestState() == csCancelled;
            seated += g->GetSeat() != nullptr;
            invited += g->GetInvited();
        }
        benchmark::DoNotOptimize(confirmed + cancelled + seated + invited);
    }
}
BENCHMARK(BM_BareLoopOverGuests)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
