#!/usr/bin/env bash
# The XML reader, the object model and the text services under AddressSanitizer
# and UndefinedBehaviorSanitizer: readers of outside files and trees of owned objects.
set -euo pipefail
source "$(dirname "$0")/../sanitized-tests.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_sanitized_tests asan-model address,undefined \
  platform_xmlparser_test core_textservices_test model_types_test model_qvobjs_test \
  model_objxml_test model_qvobjdata_test model_qvobjdraw_test model_printareas_test \
  model_helplines_test model_objlibrary_test model_guestviews_test
