#!/usr/bin/env bash
# ThreadSanitizer run of the core's threaded parts: the timer's worker hands ticks to the
# user-interface thread; texts are looked up and logged from any thread while the
# language switches.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bdir=${QV_TSAN_CORE_DIR:-$top/build/tsan-core}
tests=(core_timer_test core_uil_test core_logger_test)
cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$bdir" --target "${tests[@]}"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/scripts/test.d/core-tsan.supp"

# The tests make their own temporary home folders.
"$bdir/tests/core_timer_test" --gtest_repeat=3
"$bdir/tests/core_uil_test"
"$bdir/tests/core_logger_test"
