#!/usr/bin/env bash
# The engine's exported interface under AddressSanitizer, LeakSanitizer and UBSan: a host
# loads and unloads libqvtypeset.so twice, and the interface tests run in process.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir="$top/build/asan-engine"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=address,undefined \
  -DQV_BUILD_BENCH=OFF >/dev/null
tests=(engine_api_dlopen_test engine_api_exports_test engine_api_xmlparser_test engine_api_xmlfrontend_test
       engine_layout_xmloutdoc_test engine_layout_xmldatatree_test)
ninja -C "$dir" qvtypeset "${tests[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$top/scripts/test.d/engine-asan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QV_BINARY_DIR="$dir" QV_TESTDATA_DIR="$top/testdata" QV_DATA_DIR="$top/data" QV_SOURCE_DIR="$top"
for t in "${tests[@]}"; do
  "$dir/tests/$t" --gtest_brief=1
done
