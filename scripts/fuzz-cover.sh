#!/usr/bin/env bash
# What a fuzz target's kept corpus covers, with llvm-cov:
#   scripts/fuzz-cover.sh TARGET [SOURCE...]
# Builds TARGET once more with clang's source coverage (no sanitizers) in build/fuzz-cov,
# runs every input of the corpus scripts/fuzz-long.sh kept (build/fuzz-corpus/TARGET, or
# $QV_FUZZ_CORPUS) through it, and prints llvm-cov's report for the SOURCE files (paths
# from the source tree; all files when none are given). The build is only for this
# report: delete build/fuzz-cov when done.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 TARGET [SOURCE...]" >&2
  exit 2
fi
target=$1
shift
dir=${QV_TEST_BUILD_ROOT:-$top/build}/fuzz-cov
corpus=${QV_FUZZ_CORPUS:-$top/build/fuzz-corpus/$target}
[ -d "$corpus" ] || { echo "$0: no corpus in $corpus (run scripts/fuzz-long.sh first)" >&2; exit 2; }
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 \
  -DCMAKE_C_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld $flags" -DCMAKE_SHARED_LINKER_FLAGS="-fuse-ld=lld $flags" \
  -DCMAKE_UNITY_BUILD=ON -DQV_BUILD_BENCH=OFF -DQV_FUZZ=ON >/dev/null
ninja -C "$dir" -j "${QV_JOBS:-3}" "$target"
profiles=$dir/profiles/$target
rm -rf "$profiles"
mkdir -p "$profiles"
# One profile per process; the corpus runs in one process, each input once.
(cd "$profiles" && QT_QPA_PLATFORM=offscreen LLVM_PROFILE_FILE="$profiles/run-%p.profraw" \
  "$dir/fuzz/$target" -runs=0 -timeout=30 -rss_limit_mb=4096 "$corpus" >"$profiles/run.log" 2>&1) || true
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
sources=()
for s in "$@"; do sources+=("$top/$s"); done
llvm-cov report "$dir/fuzz/$target" -instr-profile="$profiles/merged.profdata" "${sources[@]}"
