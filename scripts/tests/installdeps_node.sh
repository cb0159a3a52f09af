#!/usr/bin/env bash
# scripts/install-deps.sh where Node.js is older than 20 (Debian 12's own) or missing: the
# scripts that build the desktop program go on without the service's packages and say so,
# the test command's install stops.
set -euo pipefail
top=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
fail() { echo "$*" >&2; exit 1; }
for node in 'case "$1" in -p) echo 18;; --version) echo v18.20.4;; esac' 'exit 127'; do
  printf '#!/bin/sh\n%s\n' "$node" >"$fake/node"
  chmod +x "$fake/node"
  found=v18.20.4
  [ "$node" = 'exit 127' ] && found=none
  out=$(PATH="$fake:$PATH" QV_SERVICE_OPTIONAL=1 bash "$top/scripts/install-deps.sh" 2>&1) ||
    fail "optional, node $found: failed: $out"
  grep -qF "the online service's packages are not installed: Node.js 20 or later needed, found $found" <<<"$out" ||
    fail "optional, node $found: no notice: $out"
  if out=$(PATH="$fake:$PATH" bash "$top/scripts/install-deps.sh" 2>&1); then
    fail "required, node $found: passed: $out"
  fi
  grep -qF "install-deps: Node.js 20 or later needed, found $found" <<<"$out" || fail "required, node $found: $out"
done
echo "ok"
