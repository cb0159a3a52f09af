#!/usr/bin/env bash
# The test programs and benchmarks are linked here against shared libraries, in the build
# of everything (scripts/build.sh) against static ones: a symbol a program or its fixtures
# define again beside a library (or two libraries both define) links only here, and so does
# a call into a function a library defines inline (or as a template) in a source only, which
# the optimised build of everything inlines away, and a library's call into an outside
# library it does not link (loaded here by another). Nothing is built; this reads the
# programs and libraries the main build made.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$top/scripts/lint/static_link.py" "${QV_TEST_BUILD_ROOT:-$top/build}/asan" "$top"
