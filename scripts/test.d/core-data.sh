#!/usr/bin/env bash
# Records, hash tables, settings files, helpers and field lists under AddressSanitizer
# and UndefinedBehaviorSanitizer (float-to-integer overflow included).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/asan-core-data"
targets=(core_dataset_test core_hashtable_test core_hashmap_test core_inifiles_test
         core_utils_test core_fields_test core_format_test)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQV_SANITIZE=address,undefined,float-cast-overflow -DQV_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
ninja -C "$build" "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QV_SOURCE_DIR="$top" QV_DATA_DIR="$top/data" QV_TESTDATA_DIR="$top/testdata" QT_QPA_PLATFORM=offscreen
for t in "${targets[@]}"; do
  "$build/tests/$t" --gtest_brief=1
done
