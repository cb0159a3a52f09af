#!/usr/bin/env bash
# The drawing layer (Qt canvas, image loading and lists, rulers, recording fakes)
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/../sanitized-tests.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_sanitized_tests asan-ui address,undefined \
  drawing_canvas_test drawing_recordingcanvas_test ui_gdiplus_test ui_graphics_test ui_imagelist_test \
  ui_uiutils_test
