#!/usr/bin/env bash
# ThreadSanitizer run of the timer test: its worker hands ticks to the user-interface thread.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bdir=${QV_TSAN_CORE_DIR:-$top/build/tsan-core}
cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$bdir" --target core_timer_test
export QT_QPA_PLATFORM=offscreen

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/scripts/test.d/core-tsan.supp" \
  "$bdir/tests/core_timer_test" --gtest_repeat=3
