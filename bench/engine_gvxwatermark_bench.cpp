// A watermark of one path that is never begun again (NP, DPm, 50,000 DPl, DPf, no DPb, about
// 800 KB) on 50 and 200 short pages, into PDF and PostScript, to a finished buffer. The path
// persists from page to page, so its replays reach the drawing budget; what the watermark
// collects must stay bounded all the same. Yardstick, same run: peak memory over the inputs
// no larger for 200 pages than for 50 (within 10 %), tens of MB, not the 1.5 GB the growing
// path took. Peak memory is measured in a child process per case and shown as a counter; a
// child starts from its parent's peak, so the whole process's peak (time -v) is the check.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "api/qvtypeset.h"
#include "api/uwstring.h"

using namespace qvt;

namespace {

struct TInputs {
    uwstring watermark;
    uwstring report;
};

TInputs& Inputs(int pages) {
    static TInputs in;
    static int made = 0;
    if (made != pages) {
        if (const char* data = std::getenv("QV_DATA_DIR"))
            lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(data).getTerminatedBuffer());
        std::string mark = "V 1.0\nNP\nDPm 0 0\n";
        for (int i = 0; i < 50000; ++i)
            mark += "DPl " + std::to_string(i % 500 * 1000) + " " + std::to_string(i % 7 * 1000) + "\n";
        mark += "DPf 0 1 0 100 0 0 1000\nEP\n";
        std::string body = "<DOCUMENT>";
        for (int p = 1; p <= pages; ++p)
            body += (p > 1 ? "<PAGEBREAK/>" : "") + std::string("<BLOCK FONT=\"Helvetica\">Table ") + std::to_string(p) +
                    "</BLOCK>";
        in.watermark = uwstring::fromUTF8(mark);
        in.report = uwstring::fromUTF8(body + "</DOCUMENT>");
        made = pages;
    }
    return in;
}

// The output's size; the error code of the drawing goes to failed.
size_t RunOnce(int pages, bool postscript, intn_t& failed) {
    TInputs& in = Inputs(pages);
    const uintn_t doc = lyt_doc_create(u"bench", postscript ? u"PS" : u"PDF");
    lyt_doc_setwatermarkgvx(doc, in.watermark.getTerminatedBuffer());
    failed = lyt_doc_xmlappend(doc, in.report.getTerminatedBuffer());
    lyt_doc_finish(doc);
    intn_t size = 0;
    lyt_doc_output2buf(doc, nullptr, &size);
    lyt_doc_destroy(doc);
    return static_cast<size_t>(size);
}

// Peak resident size in KiB of a child that makes the inputs and runs the case once, less
// that of a child that only makes the inputs.
long PeakKiB(int pages, bool postscript, bool run) {
    const pid_t pid = fork();
    if (pid == 0) {
        Inputs(pages);
        intn_t failed = 0;
        if (run) RunOnce(pages, postscript, failed);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_WatermarkWithoutBegin(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const bool postscript = state.range(1) != 0;
    Inputs(pages);
    // Measured first: a child starts from its parent's peak, which the timed run would raise.
    const long peak = PeakKiB(pages, postscript, true) - PeakKiB(pages, postscript, false);
    size_t bytes = 0;
    intn_t failed = 0;
    for (auto _ : state) bytes = RunOnce(pages, postscript, failed);
    state.counters["output_bytes"] = static_cast<double>(bytes);
    state.counters["budget_error"] = static_cast<double>(failed != 0);
    state.counters["peak_KiB_over_inputs"] = static_cast<double>(peak);
}

}  // namespace

BENCHMARK(BM_WatermarkWithoutBegin)
    ->ArgsProduct({{50, 200}, {0, 1}})
    ->ArgNames({"pages", "ps"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
