// The mail status monitor's tick: 20 batches of 2,000 recipients (about 4 MB of JSON)
// parsed, stored and laid over the tree's model with the order unchanged, beside a bare
// parse of the same answer. Target: a tick under 100 ms.

#include "online/mailui/mailstatusmonitor.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using json = nlohmann::ordered_json;

// Builds one large status answer as JSON text and times two jobs on it: a bare parse, and a parse
// followed by storing the result in the data object and rebuilding the model. Both benchmarks take
// the same text from Answer(), so the gap between them is the cost of storing and rebuilding. main
// creates the application object before any benchmark runs.
const std::string& Answer()
{
    static const std::string text = [] {
        json batches = json::array();
        for (int b = 0; b < 20; ++b) {
            json items = json::array();
            // The numbers 3301 to 5300 all have four digits, which keeps each contextId in the
            // 8-4-4-4-12 form; the same 2,000 ids return in every batch.
            for (int i = 0; i < 2000; ++i)
                items.push_back({{"contextId", "3f2504e0-4f89-11d3-9a0c-0305e82c" + std::to_string(3301 + i)},
                                 {"recipientName", "Guest number " + std::to_string(i)},
                                 {"recipient", "guest" + std::to_string(i) + "@example.org"},
                                 {"status", i % 7 == 0 ? "FAILED" : "SENT"},
                                 {"subject", "Your ticket for the summer gala"},
                                 {"templateName", "default"},
                                 {"retryCount", i % 3},
                                 {"lastError", i % 7 == 0 ? "mailbox full" : ""},
                                 {"sentAt", "2026-06-01T18:30:00.000Z"}});
            // The counts are round constants, not tallied from the items: i % 7 == 0 marks 286 of
            // the 2,000 as failed.
            batches.push_back({{"batchId", "batch-" + std::to_string(b)},
                               {"createdAt", "2026-06-01T18:00:00Z"},
                               {"status", "PROCESSING"},
                               {"totalCount", 2000},
                               {"sentCount", 1700},
                               {"failedCount", 300},
                               {"isComplete", false},
                               {"items", std::move(items)}});
        }
        return json({{"batches", std::move(batches)}}).dump();
    }();
    return text;
}

void BM_BareParse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(Answer()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Answer().size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_MonitorTick(benchmark::State& state)
{
    qv::TMailStatusData data;
    qv::TMailStatusModel model(data);
    model.SetColumns({"DESCRIPTION", "EMAIL", "STATUS", "SENT_AT"}, {"a", "b", "c", "d"});
    // One untimed pass fills the model, so even the first measured tick finds its rows already
    // there in the same order.
    data.ApplyAnswer(json::parse(Answer()));
    model.Rebuild();
    for (auto _ : state) {
        data.ApplyAnswer(json::parse(Answer()));
        benchmark::DoNotOptimize(model.Rebuild());  // same order: the rows stay
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Answer().size()));
}
BENCHMARK(BM_MonitorTick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a platform already set in the environment. The call has to precede
    // QApplication, which picks its platform plugin during construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
