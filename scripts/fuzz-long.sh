#!/usr/bin/env bash
# Runs one libFuzzer target for hours with a kept corpus:
#   scripts/fuzz-long.sh TARGET HOURS [JOBS]
# TARGET is a fuzz program's name (engine_interface_fuzz, event_importrows_fuzz, ...; the
# folder prefix and "_fuzz" may be left off), built sanitized in build/fuzz with the
# comparisons traced (only TARGET and what it links). The corpus stays in $QV_FUZZ_CORPUS
# (default build/fuzz-corpus/TARGET) and grows run after run; findings and logs land
# beside it in TARGET-findings. scripts/fuzz-cover.sh shows what the corpus covers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/fuzz-seeds.sh"
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET HOURS [JOBS]" >&2
  exit 2
fi
target=$1
seconds=$(awk -v h="$2" 'BEGIN { s = int(h * 3600); if (s < 1) exit 1; print s }') || {
  echo "$0: HOURS must be a positive number" >&2
  exit 2
}
jobs=${3:-1}
dir=${QV_TEST_BUILD_ROOT:-$top/build}/fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_UNITY_BUILD=ON -DQV_SHARED_LIBS=ON -DQV_BUILD_BENCH=OFF \
  -DQV_SANITIZE=address,undefined,float-cast-overflow -DQV_SANITIZE_EXCEPT=alignment,null,vptr,object-size \
  -DQV_FUZZ=ON -DQV_FUZZ_CMP=ON >/dev/null
case $target in
  *_fuzz) ;;
  *)
    # A short name: the first fuzz target whose name it completes.
    short=$target
    target=$(ninja -C "$dir" -t targets all | sed -n 's/^\([a-z_]*_fuzz\): .*/\1/p' |
      grep -m 1 -E "^[a-z]+_${short}_fuzz\$" || true)
    [ -n "$target" ] || { echo "$0: no fuzz target named $short" >&2; exit 2; }
    ;;
esac
ninja -C "$dir" -j 3 "$target"
program=$dir/fuzz/$target
[ -x "$program" ] || { echo "$0: no program $target was built" >&2; exit 2; }
corpus=${QV_FUZZ_CORPUS:-$top/build/fuzz-corpus/$target}
qv_fuzz_seed "$target" "$corpus"
findings=$corpus-findings
mkdir -p "$findings"
export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$dir/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
# Several jobs log to fuzz-N.log in the findings folder; one prints here.
parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
cd "$findings"
exec "$program" -max_total_time="$seconds" -timeout=10 $(qv_fuzz_options "$target") \
  -rss_limit_mb=3072 "${parallel[@]}" -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"
