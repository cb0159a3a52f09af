#!/usr/bin/env bash
# ThreadSanitizer run of the threaded units only: the timer's worker hands ticks to the
# user-interface thread; texts are looked up and logged from any thread while the
# language switches; the online change queue sends its batches from a background task
# while the user-interface thread keeps editing; the mail tracker polls from a worker
# while the mail settings are saved. Only these programs (and what they
# link) are built.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bdir=${QV_TEST_BUILD_ROOT:-$top/build}/tsan
tests=(core_timer_test core_uil_test core_logger_test online_onlinesync_test online_mailtracker_test)
# Built like the main test build (clang, lld, unity batches, one ctest test per program),
# which takes a fraction of the time of a plain one.
CC=clang CXX=clang++ cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_UNITY_BUILD=ON \
  -DQV_TEST_PER_CASE=OFF -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$bdir" -j "$(nproc)" --target "${tests[@]}"
# Environment and suppressions come with the tests; each runs three times. The online
# queue's volume cases (hundreds of rows through the service) are left to the main build:
# they took most of this run's time and reach no thread the short cases do not.
export GTEST_FILTER='-OnlineSyncTest.ListsOfEveryLength*:OnlineSyncTest.MoreChangesThanOneBatch*:OnlineSyncTest.ARefusedLaterBatch*'
label=$(IFS='|'; echo "^(${tests[*]})\$")
log="$bdir/ctest.log"
if ! ctest --test-dir "$bdir" -L "$label" -j "$(nproc)" --repeat until-fail:3 --output-on-failure --timeout 600 >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
grep -E 'tests passed' "$log"
