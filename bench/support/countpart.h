#pragma once
// Brackets the measured part of a benchmark so that an instruction count takes only
// that part: valgrind --tool=callgrind --instr-atstart=no counts between CountOn and
// CountOff. Outside valgrind each is a handful of instructions that do nothing.
#if __has_include(<valgrind/callgrind.h>)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <valgrind/callgrind.h>
namespace qv::bench {
inline void CountOn() { CALLGRIND_START_INSTRUMENTATION; }
inline void CountOff() { CALLGRIND_STOP_INSTRUMENTATION; }
} // namespace qv::bench
#pragma GCC diagnostic pop
#else
namespace qv::bench {
inline void CountOn() {}
inline void CountOff() {}
} // namespace qv::bench
#endif
