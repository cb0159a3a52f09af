#!/usr/bin/env bash
# Installs what is needed, then configures and builds into build/ (or $QV_BUILD_DIR):
# everything, or only the targets named in QV_BUILD_TARGETS (space separated) with what
# they depend on.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
QV_SERVICE_OPTIONAL=1 bash "$top/scripts/install-deps.sh"
bdir=${QV_BUILD_DIR:-$top/build}
type=${QV_BUILD_TYPE:-RelWithDebInfo}
# clang and lld build this tree in well under the time of g++ and ld, and a unity build
# parses the shared headers (Qt, ICU, JSON) once per batch of sources: the first start on a
# fresh machine waits minutes, not most of an hour.
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld "$@"
targets=()
if [ -n "${QV_BUILD_TARGETS:-}" ]; then
  read -r -a names <<<"$QV_BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$bdir" -j "$(nproc)" "${targets[@]}"
