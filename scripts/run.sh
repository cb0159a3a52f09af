#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the desktop program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
bin="${QV_BUILD_DIR:-$top/build}/bin/qvdesk"
if [ -x "$bin" ]; then
  exec "$bin" "$@"
fi
echo "Built everything. The desktop program qvdesk is not part of this build yet: the application shell comes later."
