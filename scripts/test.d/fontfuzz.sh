#!/usr/bin/env bash
# A short libFuzzer run (clang, ASan + UBSan) over the engine's TrueType reader with a
# malloc limit, so that a damaged font file can neither crash it nor make it allocate
# without bound. Seeds are the small fixtures fontTools makes, each after one selector
# byte (odd: read as a collection member).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=${QV_TEST_BUILD_ROOT:-$top/build}/fontfuzz
budget=${QV_FUZZ_SECONDS:-15}
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVT_FUZZ=ON -DQV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer" >/dev/null
ninja -C "$dir" -j "$(nproc)" engine_fontfile_fuzz
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
corpus="$dir/corpus-fontfile"
mkdir -p "$corpus"
fixtures=$(mktemp -d)
if /usr/bin/python3 "$top/engine/fonts/tests/make_font_fixtures.py" "$fixtures"; then
  for f in "$fixtures"/*.tt?; do
    { printf '\000'; cat "$f"; } >"$corpus/$(basename "$f").seed"
  done
  { printf '\003'; cat "$fixtures/pair.ttc"; } >"$corpus/pair-1.seed"
fi
rm -rf "$fixtures"
"$dir/fuzz/engine_fontfile_fuzz" -max_total_time="$budget" -max_len=65536 -malloc_limit_mb=256 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
