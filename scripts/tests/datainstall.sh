#!/usr/bin/env bash
# The build step of scripts/run.sh installs the shipped files beside the binaries: a
# service address a planner wrote into the installed qvconfig.ini survives it, over an
# installed copy of this way and over one the old whole-folder copy left; files nobody
# changed follow the shipped ones.
#   datainstall.sh SOURCE_DIR [BUILD_DIR]
set -euo pipefail
src=$(cd "$1" && pwd)
build=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The step the build runs is this one.
if [ -n "$build" ] && [ -f "$build/build.ninja" ]; then
  ninja -C "$build" -t commands qv_data | grep -q 'QvInstallData.cmake' ||
    fail "the qv_data target does not install through QvInstallData.cmake"
fi
# Installing an update over an installation keeps its changed settings the same way.
if [ -n "$build" ] && [ -f "$build/app/cmake_install.cmake" ]; then
  prefix="$work/prefix"
  install_component() {
    cmake -DCMAKE_INSTALL_COMPONENT=data -DCMAKE_INSTALL_PREFIX="$prefix" -P "$build/app/cmake_install.cmake" >"$work/log" 2>&1 ||
      { cat "$work/log" >&2; fail "installing the shipped files failed"; }
  }
  install_component
  cmp -s "$src/data/qvconfig.ini" "$prefix/bin/data/qvconfig.ini" || fail "the installation's qvconfig.ini is not the shipped one"
  printf '[DBSupport]\nDB_SERVICE_URL=http://127.0.0.1:4004/odata/v2/odata/\n' >"$prefix/bin/data/qvconfig.ini"
  install_component
  grep -q '^DB_SERVICE_URL=http://127.0.0.1:4004/' "$prefix/bin/data/qvconfig.ini" ||
    fail "installing again wiped the installation's service address"
fi
install_data() { cmake -DSRC="$1" -DDST="$2" -P "$src/cmake/QvInstallData.cmake" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "the install failed"; }; }
address() { sed -n 's/^DB_SERVICE_URL=//p' "$1/qvconfig.ini"; }
set_address() { sed -i "s|^DB_SERVICE_URL=.*|DB_SERVICE_URL=$2|" "$1/qvconfig.ini"; touch -d '+1 minute' "$1/qvconfig.ini"; }
url=http://127.0.0.1:4004/odata/v2/odata/

shipped="$work/shipped"
cp -a "$src/data" "$shipped"
for start in fresh old-copy; do
  dst="$work/$start/bin/data"
  mkdir -p "$(dirname "$dst")"
  if [ "$start" = old-copy ]; then
    cmake -E copy_directory "$shipped" "$dst"
  fi
  install_data "$shipped" "$dst"
  diff -r -x .shipped-files "$shipped" "$dst" >/dev/null || fail "$start: the first install differs from the shipped files"
  set_address "$dst" "$url"

  # Every start builds again: the address stays.
  install_data "$shipped" "$dst"
  [ "$(address "$dst")" = "$url" ] || fail "$start: a build again wiped the address"

  # An update ships new files, older ones too: the changed file stays, the new shipped one
  # goes beside it; what nobody changed follows.
  printf '\n; a new shipped setting\n' >>"$shipped/qvconfig.ini"
  printf '<!-- updated -->\n' >>"$shipped/objects.xml"
  touch -d '-1 day' "$shipped/qvconfig.ini"
  install_data "$shipped" "$dst"
  [ "$(address "$dst")" = "$url" ] || fail "$start: an update wiped the address"
  grep -q 'Kept .*qvconfig.ini' "$work/log" || fail "$start: the update did not say it kept qvconfig.ini"
  cmp -s "$shipped/qvconfig.ini" "$dst/qvconfig.ini.shipped" || fail "$start: the new shipped qvconfig.ini is not beside it"
  cmp -s "$shipped/objects.xml" "$dst/objects.xml" || fail "$start: an unchanged file did not follow the update"
  install_data "$shipped" "$dst"
  [ "$(address "$dst")" = "$url" ] || fail "$start: the build after the update wiped the address"
  ! grep -q 'Kept' "$work/log" || fail "$start: a build with nothing new says it again"
  # The planner's own file is put back to the shipped one: it follows updates again.
  cp "$shipped/qvconfig.ini" "$dst/qvconfig.ini"
  install_data "$shipped" "$dst"
  printf '; later\n' >>"$shipped/qvconfig.ini"
  install_data "$shipped" "$dst"
  cmp -s "$shipped/qvconfig.ini" "$dst/qvconfig.ini" || fail "$start: a file back to the shipped one does not follow"
  cp "$src/data/qvconfig.ini" "$shipped/qvconfig.ini"
  cp "$src/data/objects.xml" "$shipped/objects.xml"
done
# An update arrives after the planner's change (a pull gives the new file the time of
# the pull), beside files named in any script: every change stays through the updates.
for start in fresh old-copy; do
  dst="$work/later-$start/bin/data"
  mkdir -p "$dst"
  printf 'shipped\n' >"$shipped/Gäste liste.txt"
  if [ "$start" = old-copy ]; then
    cmake -E copy_directory "$shipped" "$dst"
  else
    install_data "$shipped" "$dst"
  fi
  set_address "$dst" "$url"
  printf 'mine\n' >"$dst/Gäste liste.txt"
  touch -d '+1 minute' "$dst/Gäste liste.txt"
  install_data "$shipped" "$dst"
  for n in 1 2; do
    printf '; update %s\n' "$n" >>"$shipped/qvconfig.ini"
    printf 'update %s\n' "$n" >>"$shipped/Gäste liste.txt"
    touch -d "+$((n + 1)) minutes" "$shipped/qvconfig.ini" "$shipped/Gäste liste.txt"
    install_data "$shipped" "$dst"
    [ "$(address "$dst")" = "$url" ] || fail "$start: update $n after the change wiped the address"
    [ "$(cat "$dst/Gäste liste.txt")" = mine ] || fail "$start: update $n wiped a changed file with a non-ASCII name"
    cmp -s "$shipped/qvconfig.ini" "$dst/qvconfig.ini.shipped" || fail "$start: update $n is not beside qvconfig.ini"
  done
  cp "$src/data/qvconfig.ini" "$shipped/qvconfig.ini"
  rm "$shipped/Gäste liste.txt"
done
echo "1 passed, 0 failed"
