#!/usr/bin/env bash
# Short libFuzzer runs of every fuzz program of the sanitized build (ASan + UBSan,
# built with QV_FUZZ=ON by scripts/test.sh, so nothing is built here): each runs its
# seeds, then mutates for a fixed budget with a per-input time-out and a malloc limit,
# two or more programs at a time. scripts/fuzz-long.sh runs one of them for hours.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/fuzz-seeds.sh"
bdir=${QV_TEST_BUILD_ROOT:-$top/build}/asan
budget=${QV_FUZZ_SECONDS:-5}
work=$bdir/fuzz-run
programs=("$bdir"/fuzz/*_fuzz)
if [ ! -x "${programs[0]}" ]; then
  echo "no fuzz programs in $bdir/fuzz (configure with -DQV_FUZZ=ON)" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$bdir/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
run_one() {
  local program=$1 name
  name=$(basename "$program")
  qv_fuzz_seed "$name" "$work/corpus-$name"
  mkdir -p "$work/new-$name"
  # Findings land in the work folder; new inputs go to a folder of their own, so the
  # seeds stay as they are.
  if (cd "$work" && "$program" -max_total_time="$budget" -timeout=10 -rss_limit_mb=3072 $(qv_fuzz_options "$name") \
    -print_final_stats=1 -artifact_prefix="$work/$name-" "$work/new-$name" "$work/corpus-$name") \
    >"$work/$name.log" 2>&1; then
    echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs," \
      "$(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -n 1)"
  else
    echo "$name: FAILED"
    tail -n 40 "$work/$name.log"
    return 1
  fi
}
export -f run_one qv_fuzz_seed qv_fuzz_seed_files qv_fuzz_options
export top work budget
jobs=$(nproc)
[ "$jobs" -ge 2 ] || jobs=2
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
