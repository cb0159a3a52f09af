#!/usr/bin/env bash
# The drawing layer (Qt canvas, image loading and lists, rulers, recording fakes)
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/asan-ui"
targets=(ui_canvas_test ui_recordingcanvas_test ui_gdiplus_test ui_graphics_test ui_imagelist_test
         ui_uiutils_test)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
ninja -C "$build" "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QV_SOURCE_DIR="$top" QV_DATA_DIR="$top/data" QV_TESTDATA_DIR="$top/testdata" QT_QPA_PLATFORM=offscreen
for t in "${targets[@]}"; do
  "$build/tests/$t" --gtest_brief=1
done
