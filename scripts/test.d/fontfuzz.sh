#!/usr/bin/env bash
# Short libFuzzer runs (clang, ASan + UBSan) over the engine's TrueType reader and over the
# embedding readers (the TrueType subsetter, the CFF reader and its CID-keyed writer) with a
# malloc limit, so that a damaged font file can neither crash them nor make them allocate
# without bound. Seeds are the small fixtures fontTools makes, each after one selector
# byte (reader: odd is a collection member; embedding: even subsets, odd reads a CFF table).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=${QV_TEST_BUILD_ROOT:-$top/build}/fontfuzz
budget=${QV_FUZZ_SECONDS:-15}
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVT_FUZZ=ON -DQV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer" >/dev/null
ninja -C "$dir" -j "$(nproc)" engine_fontfile_fuzz engine_fontembed_fuzz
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
embed="$dir/corpus-fontembed"
mkdir -p "$embed"
if /usr/bin/python3 "$top/engine/fonts/tests/make_subset_fixtures.py" "$fixtures/subset"; then
  for f in "$fixtures"/subset/*.ttf; do
    { printf '\000'; cat "$f"; } >"$embed/$(basename "$f").seed"
  done
fi
# CFF tables of two small URW fonts, cut out of their files.
for f in /usr/share/fonts/opentype/urw-base35/D050000L.otf /usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf; do
  [ -f "$f" ] || continue
  /usr/bin/python3 - "$f" "$embed/$(basename "$f").seed" <<'PY' || true
import struct, sys
data = open(sys.argv[1], "rb").read()
for i in range(struct.unpack(">H", data[4:6])[0]):
    tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
    if tag == b"CFF ":
        open(sys.argv[2], "wb").write(b"\x01" + data[off:off + length])
PY
done
rm -rf "$fixtures"
"$dir/fuzz/engine_fontfile_fuzz" -max_total_time="$budget" -max_len=65536 -malloc_limit_mb=256 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
"$dir/fuzz/engine_fontembed_fuzz" -max_total_time="$budget" -max_len=131072 -malloc_limit_mb=256 \
  -print_final_stats=1 "$embed" 2>&1 | tail -n 12
