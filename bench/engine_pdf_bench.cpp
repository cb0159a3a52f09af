// The PDF writer on a long report: 300 A4 pages of 60 lines of 80 characters in standard
// fonts, through the driver to the finished file. In the same run qpdf rewrites that file
// (qpdf in.pdf out.pdf), the yardstick: ours should stay within 2x of its time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "output/pdfdriver.h"

using namespace qvt;

namespace {

std::string WriteReport() {
    std::string bytes;
    TPDFOutputDriver driver(nullptr, &bytes);
    driver.BeginDocument();
    const uwstring line(u"Guest 0042  Table 7  Seat 3  Menu: vegetarian  Arrival 18:30  Notes: window seat");
    for (int page = 0; page < 300; ++page) {
        driver.NewPage();
        driver.SetFont(page % 2 ? u"Times" : u"Helvetica", (page % 3) ? 400 : 700, false, 9, false);
        driver.SetTextColorGray(0);
        for (int row = 0; row < 60; ++row) driver.DrawText(40000, 60000 + row * 12500, line.Mid(0, 80));
        driver.EndPage();
    }
    driver.FinishDocument();
    return bytes;
}

double RunQpdf(const std::string& in, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("qpdf", "qpdf", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PdfReport300Pages(benchmark::State& state) {
    std::string bytes;
    double qpdfSeconds = 0;
    const std::string in = "/tmp/qvt-pdf-bench-in.pdf";
    const std::string out = "/tmp/qvt-pdf-bench-out.pdf";
    for (auto _ : state) {
        bytes = WriteReport();
        benchmark::DoNotOptimize(bytes.data());
        state.PauseTiming();
        std::ofstream(in, std::ios::binary) << bytes;
        qpdfSeconds += RunQpdf(in, out);
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
    state.counters["qpdf_ms"] = benchmark::Counter(qpdfSeconds * 1000.0 / static_cast<double>(state.iterations()));
    std::remove(in.c_str());
    std::remove(out.c_str());
}

}  // namespace

BENCHMARK(BM_PdfReport300Pages)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
