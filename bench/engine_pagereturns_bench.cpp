// A GVX stream that goes back and forth between two pages 2,500, 10,000 and 40,000 times,
// a short text each time (about 35 bytes a return), appended into a PDF document and written
// to a buffer. Each return to a page draws on after what it already holds. Yardstick, same
// run: time per return flat across the three (4x the returns at most 4.4x the time), where
// copying the page's deflated part on each return made it grow with the square (2,500 returns
// 4.7 s, 10,000 returns 74 s). Peak memory is shown as a counter (a child process per case).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "api/qvtypeset.h"
#include "api/uwstring.h"

using namespace qvt;

namespace {

uwstring Stream(int returns) {
    std::string gvx = "V 1.0\nDS\nNP\nF \"Helvetica\" 0 400 8 Cp1252\nT 36000 36000 first\nEP\n"
                      "NP\nF \"Helvetica\" 0 400 8 Cp1252\nT 36000 36000 second\nEP\n";
    for (int i = 0; i < returns; ++i)
        gvx += "SP " + std::to_string(i % 2 + 1) + "\nT " + std::to_string(36000 + i % 50 * 10000) + " " +
               std::to_string(60000 + i / 2 % 70 * 10000) + " r" + std::to_string(i) + "\n";
    return uwstring::fromUTF8(gvx + "DF\n");
}

size_t RunOnce(uwstring gvx) {
    const uintn_t doc = lyt_doc_create(u"bench", u"PDF");
    lyt_doc_appendgvx(doc, gvx.getTerminatedBuffer());
    lyt_doc_finish(doc);
    intn_t size = 0;
    lyt_doc_output2buf(doc, nullptr, &size);
    lyt_doc_destroy(doc);
    return static_cast<size_t>(size);
}

long PeakKiB(uwstring gvx, bool run) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (run) RunOnce(gvx);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_PageReturns(benchmark::State& state) {
    const int returns = static_cast<int>(state.range(0));
    const uwstring gvx = Stream(returns);
    const long peak = PeakKiB(gvx, true) - PeakKiB(gvx, false);
    size_t bytes = 0;
    for (auto _ : state) bytes = RunOnce(gvx);
    state.counters["output_bytes"] = static_cast<double>(bytes);
    state.counters["peak_KiB_over_inputs"] = static_cast<double>(peak);
    state.counters["s_per_return"] =
        benchmark::Counter(static_cast<double>(returns), benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PageReturns)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
