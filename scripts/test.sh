#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# Extra checks (sanitizer builds, fuzzers) live in scripts/test.d/*.sh and run before
# the main test run, so that its summary is the last thing printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
for extra in "$top"/scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra")"
  bash "$extra"
done
cd "${QV_BUILD_DIR:-$top/build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$(nproc)" --timeout 600
