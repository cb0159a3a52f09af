#!/usr/bin/env bash
# Installs what is needed, builds the desktop program, the layout engine and the shipped
# definition files (not the tests or benchmarks: scripts/test.sh builds those) and starts
# the program; arguments go to the program (an event file to open).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
QV_BUILD_TARGETS="qvdesk qvtypeset qv_data" bash "$top/scripts/build.sh"
bin="${QV_BUILD_DIR:-$top/build}/bin/qvdesk"
if [ -x "$bin" ]; then
  exec "$bin" "$@"
fi
echo "qvdesk was not built: $bin is missing." >&2
exit 1
