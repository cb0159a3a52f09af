#!/usr/bin/env bash
# The engine's exported interface under AddressSanitizer, LeakSanitizer and UBSan: a host
# loads and unloads libqvtypeset.so twice, and the interface tests run in process.
set -euo pipefail
source "$(dirname "$0")/../sanitized-tests.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$top/scripts/test.d/engine-asan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
SANITIZE_EXTRA_TARGETS=qvtypeset run_sanitized_tests asan-engine address,undefined \
  engine_api_dlopen_test engine_api_exports_test engine_api_xmlparser_test engine_api_xmlfrontend_test \
  engine_layout_xmloutdoc_test engine_layout_xmldatatree_test
