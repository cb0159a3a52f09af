#!/usr/bin/env bash
# The test programs and benchmarks are linked here against shared libraries, in the build
# of everything (scripts/build.sh) against static ones: a symbol a program or its fixtures
# define again beside a library (or two libraries both define) links only here. Nothing
# is built; this reads the programs the main build made.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$top/scripts/lint/static_link.py" "${QV_TEST_BUILD_ROOT:-$top/build}/asan"
