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
# The names of failed tests, and the end of what each printed, so that they
# stand at the bottom of a long log.
for dir in build build-sanitize; do
  [ -f "$dir/ctest.log" ] || continue
  failed=$(sed -n '/The following tests FAILED:/,$p' "$dir/ctest.log" | grep -E '^[[:space:]]+[0-9]+ - ')
  [ -n "$failed" ] || continue
  echo "==== failed in $dir:"
  echo "$failed"
  echo "$failed" | sed -E 's/^[[:space:]]+[0-9]+ - ([^ ]+).*/\1/' | while read -r name; do
    echo "---- $name, as it failed:"
    awk -v n="$name" '
      index($0, " " n " ") && /\*\*\*/ { on = 1; print; next }
      on && (/^ *[0-9]+\/[0-9]+ Test/ || /^ +Start +[0-9]+:/) { exit }
      on { print }' "$dir/ctest.log" | tail -60
    if ctest --test-dir "$dir" -R "^${name}\$" --timeout 300 >/dev/null 2>&1; then
      echo "---- $name passed when run again alone"
    else
      echo "---- $name failed again when run alone"
    fi
  done
done
exit $status
