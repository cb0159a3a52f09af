#!/usr/bin/env bash
# Short libFuzzer runs (clang, ASan + UBSan) over the engine's decimal reader, its
# unescaper, its C interface (layout and report XML, page set-ups, images), the import
# row reader and the GVX player, each with a fixed time budget, a per-input time-out and a
# malloc limit. Only the fuzzed sources are compiled. scripts/fuzz-long.sh runs one of them for hours.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/fuzz-seeds.sh"
dir=${QV_TEST_BUILD_ROOT:-$top/build}/fuzz
budget=${QV_FUZZ_SECONDS:-15}
qv_fuzz_configure "$dir"
ninja -C "$dir" -j "$(nproc)" engine_decimal_fuzz engine_unescape_fuzz engine_interface_fuzz event_importrows_fuzz reports_gvx_fuzz
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The interface target lays whole documents out, so it gets the larger share.
for f in engine_decimal_fuzz:"$budget" engine_unescape_fuzz:"$budget" engine_interface_fuzz:$((budget * 4)) \
  event_importrows_fuzz:"$budget" reports_gvx_fuzz:10; do
  name=${f%%:*}
  corpus="$dir/corpus-${name}"
  qv_fuzz_seed "$name" "$corpus"
  "$dir/fuzz/$name" -max_total_time="${f#*:}" -max_len=16384 -timeout=10 -malloc_limit_mb=2048 \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
done
