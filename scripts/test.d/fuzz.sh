#!/usr/bin/env bash
# Short libFuzzer runs (clang, ASan + UBSan) over the engine's decimal reader and
# unescaper, each with a fixed time budget. Only the fuzzed sources are compiled.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=${QV_TEST_BUILD_ROOT:-$top/build}/fuzz
budget=${QV_FUZZ_SECONDS:-15}
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVT_FUZZ=ON -DQV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer" >/dev/null
ninja -C "$dir" -j "$(nproc)" engine_decimal_fuzz engine_unescape_fuzz
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for f in decimal unescape; do
  corpus="$dir/corpus-$f"
  mkdir -p "$corpus"
  printf '%s' "-12.5e3" >"$corpus/seed1"
  printf '%s' '0.99999999999999999999 \s\\\z' >"$corpus/seed2"
  "$dir/fuzz/engine_${f}_fuzz" -max_total_time="$budget" -max_len=4096 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
done
