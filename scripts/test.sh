#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build in build/ and
# one with AddressSanitizer and UBSan in build-sanitize/.  Exits non-zero
# when a build or a test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh || exit 1

jobs=$(nproc)
status=0
summaries=()

pass() {
  local dir=$1 name=$2
  shift 2
  echo "==== $name: configure and build in $dir"
  if ! cmake -S . -B "$dir" "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    summaries+=("$name: configure failed")
    status=1
    return
  fi
  if ! cmake --build "$dir" -j"$jobs"; then
    summaries+=("$name: build failed")
    status=1
    return
  fi
  echo "==== $name: tests"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 2>&1 | tee "$dir/ctest.log"
  local rc=${PIPESTATUS[0]}
  summaries+=("$name: $(grep -E 'tests passed|tests failed' "$dir/ctest.log" | tail -1)")
  [ "$rc" -eq 0 ] || status=1
}

mkdir -p build build-sanitize
pass build "normal build"
pass build-sanitize "sanitizer build" -DTEV_SANITIZE=ON

echo
echo "==== summary"
printf '%s\n' "${summaries[@]}"
exit $status
