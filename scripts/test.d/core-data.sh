#!/usr/bin/env bash
# Records, hash tables, settings files, helpers and field lists under AddressSanitizer
# and UndefinedBehaviorSanitizer (float-to-integer overflow included).
set -euo pipefail
source "$(dirname "$0")/../sanitized-tests.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_sanitized_tests asan-core-data address,undefined,float-cast-overflow \
  core_dataset_test core_hashtable_test core_hashmap_test core_inifiles_test \
  core_utils_test core_fields_test core_format_test
