#!/usr/bin/env bash
# The XML reader, the object model and the text services under AddressSanitizer
# and UndefinedBehaviorSanitizer: readers of outside files and trees of owned objects.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/asan-model"
targets=(platform_xmlparser_test core_textservices_test model_types_test model_qvobjs_test
         model_objxml_test model_qvobjdata_test model_qvobjdraw_test model_printareas_test
         model_helplines_test model_objlibrary_test)
mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
ninja -C "$build" "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QV_SOURCE_DIR="$top" QV_DATA_DIR="$top/data" QV_TESTDATA_DIR="$top/testdata" QT_QPA_PLATFORM=offscreen
# Language texts that tests record go to a scratch folder, not the user's.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
for t in "${targets[@]}"; do
  "$build/tests/$t" --gtest_brief=1
done
