#!/usr/bin/env bash
# Configures and builds everything into build/ (or $QV_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bdir=${QV_BUILD_DIR:-$top/build}
type=${QV_BUILD_TYPE:-RelWithDebInfo}
cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
cmake --build "$bdir" -j "$(nproc)"
