#!/usr/bin/env bash
# Every header compiles alone (scripts/lint/headers_alone.py), with QV_TEST_HEADERS=1: the
# precompiled headers come before a program's own includes, so a header that lacks an
# include of its own compiles here when the program includes the missing one after it,
# and fails in the build of everything. Off by default: it parses each of the ~450 headers
# once more, about 20 CPU minutes (10 on 2 cores). Nothing is built.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${QV_TEST_HEADERS:-0}" != 1 ]; then
  echo "headers: skipped (QV_TEST_HEADERS=1 runs it)"
  exit 0
fi
exec python3 "$top/scripts/lint/headers_alone.py" "${QV_TEST_BUILD_ROOT:-$top/build}/asan" "$top" "$(nproc)"
