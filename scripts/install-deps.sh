#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: it runs
# apt-get only for what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present"
else
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The online service's packages, exactly as server/package-lock.json pins them. They need
# Node.js 20 or later, which Debian 12 does not carry (its nodejs is 18): the desktop program
# does without them (QV_SERVICE_OPTIONAL=1, scripts/run.sh and scripts/build.sh), the tests
# do not.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  found=$(node --version 2>/dev/null || echo "none")
  if [ "${QV_SERVICE_OPTIONAL:-0}" = 1 ]; then
    echo "install-deps: the online service's packages are not installed: Node.js 20 or later needed, found $found" >&2
    exit 0
  fi
  echo "install-deps: Node.js 20 or later needed, found $found" >&2
  exit 1
fi
server="$here/../server"
stamp="$server/node_modules/.qv-installed-lock"
if ! cmp -s "$server/package-lock.json" "$stamp" ||
   [ ! -f "$server/node_modules/better-sqlite3/build/Release/better_sqlite3.node" ]; then
  echo "install-deps: npm ci in server/"
  # better-sqlite3 is compiled here against the system's Node.js headers.
  (cd "$server" && npm_config_build_from_source=true npm_config_nodedir=/usr \
     npm ci --no-audit --no-fund)
  cp "$server/package-lock.json" "$stamp"
fi
