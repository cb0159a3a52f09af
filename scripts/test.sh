#!/usr/bin/env bash
# Installs what is needed, builds everything once with AddressSanitizer and
# UndefinedBehaviorSanitizer (Debug) and runs every test in that build.
# Extra checks live in scripts/test.d/*.sh and run before the main test run, so that its
# summary is the last thing printed: those that need a build of their own
# (ThreadSanitizer for the threaded units) build only what they run; the short fuzzer
# runs use the fuzz programs this build makes (QV_FUZZ).
#
# QV_TEST_BUILD_ROOT: where the builds go (build/): asan/ for the main one, and one
# folder per extra check beside it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${QV_TEST_BUILD_ROOT:-$top/build}
bdir=$root/asan
jobs=$(nproc)
bash "$top/scripts/install-deps.sh"

# clang compiles the sanitized build in about 40 % less time than g++. Line tables are all
# a sanitizer's stack trace needs; lld links the many test programs several times faster
# than the default linker. A unity build compiles each library's
# shared headers (Qt, ICU, JSON) once per batch of sources instead of once per source,
# one process per test program spares a sanitized start-up per test case, and
# precompiled headers spare the test programs and benchmarks most of their header parsing:
# each holds only headers that every program given it reads through its own includes
# (cmake/QvHelpers.cmake), so a test or benchmark that leaves out a header it uses, a
# program header or an outside one (Qt, the standard library, JSON), fails here as in
# scripts/build.sh. A header that lacks an include of its own can still pass here when a
# program includes the missing one after it: scripts/test.d/headers.sh (QV_TEST_HEADERS=1)
# compiles each header alone.
# The libraries are shared here, so the test programs link in a fraction of the time; the
# test programs' own sources build lean (QV_TEST_LEAN_COMPILE). The benchmarks measure a
# Release build (scripts/build.sh). Four checks of
# UndefinedBehaviorSanitizer are left out, as they alone cost a third of the compile time:
# null and alignment (guards on every member access; AddressSanitizer reports a null
# access as it happens), vptr (dynamic type of every polymorphic access) and object-size
# (which needs optimisation to find anything). The benchmarks are compiled and linked here
# (lean, as the test programs), never run, so that one that no longer builds shows; what
# links against these shared libraries but not against scripts/build.sh's static ones (a
# symbol defined twice, a call into a function a library defines inline in a source, which
# the optimised build inlines away) scripts/test.d/staticlink.sh finds. The fuzzer's coverage
# hooks leave out the comparisons (QV_FUZZ_CMP): their calls slowed every test by up to a quarter.
CC=clang CXX=clang++ cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_UNITY_BUILD=ON -DQV_TEST_PER_CASE=OFF -DQV_TEST_PCH=ON -DQV_TEST_FOLDER_PCH=ON -DQV_SHARED_LIBS=ON -DQV_BUILD_BENCH=ON -DQV_TEST_LEAN_COMPILE=ON \
  -DQV_SANITIZE=address,undefined,float-cast-overflow -DQV_SANITIZE_EXCEPT=alignment,null,vptr,object-size \
  -DQV_FUZZ=ON -DQV_FUZZ_CMP=OFF >/dev/null
# Every step runs even when one before it failed, so that one fault does not hide the
# results of the others; the summary at the end names each failing step.
failed=()
times=("install and configure $SECONDS s")
step() {
  local name=$1 start=$SECONDS
  shift
  if ! "$@"; then
    failed+=("$name")
  fi
  times+=("$name $((SECONDS - start)) s")
}
# One job more than cores: a link or a moc step waiting on the disk leaves no core idle.
step build cmake --build "$bdir" -j "$((jobs + 1))"

for extra in "$top"/scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra")"
  step "$(basename "$extra" .sh)" env QV_TEST_BUILD_ROOT="$root" bash "$extra"
done

# Many tests wait on outside programs, servers and timers: two at a time per core keeps
# the cores busy. A fresh build has no run times of its own yet: those of an earlier run
# (scripts/ctest-costs.txt) let ctest start the long programs first, so that none of them
# is left running alone at the end.
costs=$bdir/Testing/Temporary/CTestCostData.txt
if [ ! -e "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp "$top/scripts/ctest-costs.txt" "$costs"
fi
step ctest ctest --test-dir "$bdir" --output-on-failure -j "$((jobs * 2))" --timeout 600

# Each step's time shows where the test command's budget goes.
printf '== took: %s\n' "${times[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "== FAILED steps: ${failed[*]}"
  exit 1
fi
echo "== all steps passed"
