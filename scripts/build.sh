#!/usr/bin/env bash
# Configures and builds into build/ (or $QV_BUILD_DIR): everything, or only the targets
# named in QV_BUILD_TARGETS (space separated) with what they depend on.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bdir=${QV_BUILD_DIR:-$top/build}
type=${QV_BUILD_TYPE:-RelWithDebInfo}
cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
targets=()
if [ -n "${QV_BUILD_TARGETS:-}" ]; then
  read -r -a names <<<"$QV_BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$bdir" -j "$(nproc)" "${targets[@]}"
