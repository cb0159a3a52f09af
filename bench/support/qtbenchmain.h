#pragma once
// The main of a benchmark program whose windows live in the controls' test application:
// what its benchmarks kept (windows, their events) goes first, then the application,
// while Qt's own statics still live. Left to the exit handlers, the application went
// after them and the program crashed once its figures were out.
#include "ui/controls/colorpicker.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qv::Testing {
std::unique_ptr<QApplication>& AppHolder();
} // namespace qv::Testing

namespace qv::bench {

// Run at the benchmarks' end, the last added first.
inline std::vector<std::function<void()>>& AtBenchmarksEnd()
{
    static std::vector<std::function<void()>> frees;
    return frees;
}

// Made once and kept for every benchmark of the program, freed at their end.
template <class T>
T& KeptUntilEnd(std::unique_ptr<T> object)
{
    T* kept = object.release();
    AtBenchmarksEnd().emplace_back([kept] { delete kept; });
    return *kept;
}

inline int RunQtBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<std::function<void()>> frees = std::move(AtBenchmarksEnd());
    for (auto it = frees.rbegin(); it != frees.rend(); ++it)
        (*it)();
    qv::FreeColorPickerForm();
    qv::Testing::AppHolder().reset();
    return 0;
}

} // namespace qv::bench

#define QV_QT_BENCHMARK_MAIN()                                                                                        \
    int main(int argc, char** argv) { return qv::bench::RunQtBenchmarks(argc, argv); }
