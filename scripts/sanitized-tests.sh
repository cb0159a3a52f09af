# Sourced by the sanitizer steps in scripts/test.d: one Debug build per step with the
# given sanitizers, only the test programs it names, each run once with a scratch home.
# Sanitizer options (ASAN_OPTIONS ...) come from the caller's environment.
#
#   run_sanitized_tests <build name> <sanitizers> <test target>...
#   SANITIZE_EXTRA_TARGETS: further targets to build first (e.g. a shared library).
run_sanitized_tests() {
  local name=$1 sanitizers=$2
  shift 2
  local top build scratch t
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="$top/build/$name"
  mkdir -p "$build"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQV_SANITIZE="$sanitizers" -DQV_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; return 1; }
  # shellcheck disable=SC2086 # a list of target names
  ninja -C "$build" ${SANITIZE_EXTRA_TARGETS:-} "$@" || return 1
  scratch=$(mktemp -d)
  mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache"
  for t in "$@"; do
    if ! env QV_SOURCE_DIR="$top" QV_DATA_DIR="$top/data" QV_TESTDATA_DIR="$top/testdata" \
         QV_BINARY_DIR="$build" QT_QPA_PLATFORM=offscreen HOME="$scratch" \
         XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
         "$build/tests/$t" --gtest_brief=1; then
      rm -rf "$scratch"
      return 1
    fi
  done
  rm -rf "$scratch"
}
