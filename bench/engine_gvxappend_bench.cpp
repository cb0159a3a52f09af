// A guest list of 10,000 and 30,000 rows through the C interface to a finished file:
// laid out straight into PDF, its GVX stream (made beforehand) appended into a PDF document,
// and laid out into PDF/A. Yardsticks, same run: the append at most 0.75x the direct time,
// its peak memory at most the direct run's plus 3x the stream's UTF-16 size, 3x the rows at
// most 3.3x the time, PDF/A at most 1.1x plain PDF. Peak memory is measured in a child
// process per case and shown as counters.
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

std::string GuestList(int rows) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><TABLE><ROWFORMAT FONT=\"Helvetica\" FONT_SIZE=\"9pt\">"
        "<COLUMN WIDTH=\"15mm\"/><COLUMN WIDTH=\"50mm\"/><COLUMN WIDTH=\"30mm\"/><COLUMN WIDTH=\"70mm\"/></ROWFORMAT>";
    for (int i = 0; i < rows; ++i)
        xml += "<TABLE_ROW><CELL>" + std::to_string(i + 1) + "</CELL><CELL>Guest " + std::to_string(i * 7 % 9973) +
               " Berger</CELL><CELL>Family</CELL><CELL>near the stage, no nuts</CELL></TABLE_ROW>";
    return xml + "</TABLE></DOCUMENT>";
}

struct TInputs {
    uwstring report;
    uwstring gvx;
};

TInputs& Inputs(int rows) {
    static TInputs small, large;
    TInputs& in = rows <= 10000 ? small : large;
    if (in.report.isEmpty()) {
        if (const char* data = std::getenv("QV_DATA_DIR"))
            lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(data).getTerminatedBuffer());
        in.report = uwstring::fromUTF8(GuestList(rows));
        const uintn_t doc = lyt_doc_create(u"gvxsource", u"GVX");
        lyt_doc_xmlappend(doc, in.report.getTerminatedBuffer());
        lyt_doc_finish(doc);
        in.gvx = uwstring::fromUTF8(lyt_doc_getbuf(doc));
        lyt_doc_destroy(doc);
    }
    return in;
}

enum TMode { Direct, Append, DirectPdfA };

size_t RunOnce(int rows, TMode mode) {
    TInputs& in = Inputs(rows);
    const uintn_t doc = lyt_doc_create(u"bench", mode == DirectPdfA ? u"PDF/A" : u"PDF");
    if (mode == Append)
        lyt_doc_appendgvx(doc, in.gvx.getTerminatedBuffer());
    else
        lyt_doc_xmlappend(doc, in.report.getTerminatedBuffer());
    lyt_doc_finish(doc);
    intn_t size = 0;
    lyt_doc_output2buf(doc, nullptr, &size);
    lyt_doc_destroy(doc);
    return static_cast<size_t>(size);
}

// Peak resident size in KiB of a child that makes the inputs and runs the case once, less
// that of a child that only makes the inputs.
long PeakKiB(int rows, TMode mode, bool run) {
    const pid_t pid = fork();
    if (pid == 0) {
        Inputs(rows);
        if (run) RunOnce(rows, mode);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_GuestList(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const auto mode = static_cast<TMode>(state.range(1));
    Inputs(rows);
    size_t bytes = 0;
    for (auto _ : state) bytes = RunOnce(rows, mode);
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
    state.counters["gvx_utf16_KiB"] = static_cast<double>(Inputs(rows).gvx.length()) * 2 / 1024;
    state.counters["peak_KiB_over_inputs"] = static_cast<double>(PeakKiB(rows, mode, true) - PeakKiB(rows, mode, false));
}

}  // namespace

BENCHMARK(BM_GuestList)
    ->ArgsProduct({{10000, 30000}, {Direct, Append, DirectPdfA}})
    ->ArgNames({"rows", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
