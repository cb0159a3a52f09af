#!/usr/bin/env bash
# Runs the commands of the README's "Working online" section as a newcomer would, in a
# scratch home and on a free port: the users file, the service, the check with curl; the
# address the program is told is the one the service prints.
#   readme_online.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The section's fenced blocks, one file a block: NN.LANG
python3 - "$src/README.md" "$work/blocks" <<'EOF'
import os, re, sys
text = open(sys.argv[1], encoding='utf-8').read()
m = re.search(r'^## Working online\n(.*?)(?=^## )', text, re.S | re.M)
if not m:
    sys.exit('README.md has no "Working online" section')
os.makedirs(sys.argv[2])
for i, b in enumerate(re.finditer(r'^ *```(\w+)\n(.*?)^ *```', m.group(1), re.S | re.M)):
    lines = b.group(2).splitlines()
    indent = min((len(l) - len(l.lstrip()) for l in lines if l.strip()), default=0)
    with open(os.path.join(sys.argv[2], '%02d.%s' % (i, b.group(1))), 'w', encoding='utf-8') as f:
        f.write('\n'.join(l[indent:] for l in lines) + '\n')
EOF

fail() { echo "FAIL: $*" >&2; exit 1; }
blocks=("$work"/blocks/*)
[ "${#blocks[@]}" -ge 4 ] || fail "the section has ${#blocks[@]} command blocks"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export HOME="$work/home"
mkdir -p "$HOME"

shell=() ini=
for b in "${blocks[@]}"; do
  case "$b" in
    *.sh) shell+=("$b") ;;
    *.ini) ini=$b ;;
  esac
done
[ "${#shell[@]}" -eq 3 ] || fail "expected the users file, the start and the check as shell blocks"
[ -n "$ini" ] || fail "no settings block"
for b in "${shell[@]}" "$ini"; do sed -i "s/4004/$port/g" "$b"; done

# 1. The users file.
(cd "$src" && bash -euo pipefail "${shell[0]}") || fail "the users-file commands failed"
node -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' "$HOME/quorvel-service/users.json" ||
  fail "the users file is no JSON"

# 2. The service, in the background; its address once it listens.
start=$(grep -v '^\s*$' "${shell[1]}")
[ "$(printf '%s\n' "$start" | wc -l)" -eq 1 ] || fail "the start block is not one command"
(cd "$src" && exec bash -c "exec $start") >"$work/service.out" 2>&1 &
pid=$!
url=
for _ in $(seq 600); do
  url=$(sed -n 's/^QV_SERVICE_URL=//p' "$work/service.out")
  [ -n "$url" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/service.out" >&2; fail "the service ended"; }
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/service.out" >&2; fail "the service printed no address in 60 s"; }
[ "$url" = "http://127.0.0.1:$port/odata/v2/odata/" ] || fail "the service listens at $url, not the README's port"

# The check answers for a login of the file, and refuses a wrong password.
(cd "$src" && bash -euo pipefail "${shell[2]}") >"$work/check.out" || fail "the check with curl failed"
grep -q 'EntitySets' "$work/check.out" || fail "the check's answer is no service document: $(head -c 300 "$work/check.out")"
code=$(curl -s -o /dev/null -w '%{http_code}' -u 'anna:wrong' "$url")
[ "$code" = 401 ] || fail "a wrong password got $code"

# 3. The address the program is told is the one the service printed.
told=$(sed -n 's/^DB_SERVICE_URL=//p' "$ini")
grep -q '^\[DBSupport\]$' "$ini" || fail "the settings block has no [DBSupport] section"
[ "$told" = "$url" ] || fail "the README tells the program $told, the service is at $url"
grep -q '^DB_SERVICE_URL=' "$src/data/qvconfig.ini" || fail "the program reads no DB_SERVICE_URL from qvconfig.ini"

echo "1 passed, 0 failed"
