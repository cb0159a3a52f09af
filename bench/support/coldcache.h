#pragma once
// With QV_BENCH_COLD=1 in the environment, EvictCaches reads and writes a buffer larger
// than the machine's caches, so that the next measured run finds none of its data
// there, as a command a user gives after other work does. Without it, it does nothing
// and a benchmark repeats a command with its data warm from the last run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv::bench {

inline bool ColdRuns()
{
    static const bool cold = [] {
        const char* v = std::getenv("QV_BENCH_COLD");
        return v && std::strcmp(v, "1") == 0;
    }();
    return cold;
}

inline void EvictCaches()
{
    if (!ColdRuns())
        return;
    static std::vector<uint64_t> buffer(size_t(192) << 17);  // 192 MB
    static uint64_t round = 0;
    ++round;
    for (size_t i = 0; i < buffer.size(); i += 8)
        buffer[i] += round;
}

// At the start of a measured run whose set-up is not paused anyway.
inline void StartCold(benchmark::State& state)
{
    if (!ColdRuns())
        return;
    state.PauseTiming();
    EvictCaches();
    state.ResumeTiming();
}

} // namespace qv::bench
