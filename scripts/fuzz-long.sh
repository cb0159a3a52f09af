#!/usr/bin/env bash
# Runs one libFuzzer target for hours with a kept corpus:
#   scripts/fuzz-long.sh TARGET HOURS [JOBS]
# TARGET is a fuzz program's name (engine_interface_fuzz, engine_fontfile_fuzz, ...; the
# "engine_" and "_fuzz" may be left off). The corpus stays in $QV_FUZZ_CORPUS (default
# build/fuzz-corpus/TARGET) and grows run after run; findings and logs land beside it in TARGET-findings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/fuzz-seeds.sh"
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET HOURS [JOBS]" >&2
  exit 2
fi
target=$1
case $target in *_fuzz) ;; *) target=engine_${target}_fuzz ;; esac
seconds=$(awk -v h="$2" 'BEGIN { s = int(h * 3600); if (s < 1) exit 1; print s }') || {
  echo "$0: HOURS must be a positive number" >&2
  exit 2
}
jobs=${3:-1}
dir=${QV_TEST_BUILD_ROOT:-$top/build}/fuzz
corpus=${QV_FUZZ_CORPUS:-$top/build/fuzz-corpus/$target}
qv_fuzz_configure "$dir"
ninja -C "$dir" -j 3 "$target"
program=$(find "$dir" -type f -name "$target" -perm -u+x | head -n 1)
[ -n "$program" ] || { echo "$0: no program $target was built" >&2; exit 2; }
qv_fuzz_seed "$target" "$corpus"
findings=$corpus-findings
mkdir -p "$findings"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$findings"
exec "$program" -max_total_time="$seconds" -max_len=16384 -timeout=10 -malloc_limit_mb=2048 \
  -rss_limit_mb=3072 -jobs="$jobs" -workers="$jobs" -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"
