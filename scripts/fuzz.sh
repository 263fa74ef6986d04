#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ with clang++ (coverage, AddressSanitizer
# and UBSan in every library) in build-fuzz/ and runs each one on its seed
# corpus for a short time, several at once.  Exits non-zero when the build
# fails or a harness finds a fault: a crash, a sanitizer report, a leak, an
# input that runs longer than FUZZ_TIMEOUT or memory beyond 2 GB.  The input
# that shows it is kept as build-fuzz/findings/<harness>-crash-* (or
# -leak-, -timeout-, -oom-); rerun it with build-fuzz/fuzz/fuzz_<harness>
# <file>.
#
# Settings (environment):
#   FUZZ_SECONDS  seconds each harness runs (default 25)
#   FUZZ_JOBS     harnesses run at once (default: the number of processors)
#   FUZZ_ONLY     the harnesses to run, e.g. "logs fdb_ra" (default: all)
#   FUZZ_TIMEOUT  seconds one input may take (default 20)
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh || exit 1

root=$PWD
dir=$root/build-fuzz
seconds=${FUZZ_SECONDS:-25}
jobs=${FUZZ_JOBS:-$(nproc)}
timeout=${FUZZ_TIMEOUT:-20}

mkdir -p "$dir"
echo "==== fuzz: configure and build in $dir"
if ! cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DTEV_FUZZ=ON -DTEV_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log"
  echo "fuzz: configure failed"
  exit 1
fi
if ! cmake --build "$dir" -j"$(nproc)" --target fuzzers >"$dir/build.log" 2>&1; then
  grep -E 'error|Error' "$dir/build.log" | head -40
  echo "fuzz: build failed (whole log: $dir/build.log)"
  exit 1
fi

harnesses=()
if [ -n "${FUZZ_ONLY:-}" ]; then
  read -r -a harnesses <<<"$FUZZ_ONLY"
else
  for d in fuzz/corpus/*/; do harnesses+=("$(basename "$d")"); done
fi

# The harnesses' sandboxes: in memory when there is room.
tmp=$(mktemp -d /dev/shm/tevfuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$dir/findings" "$dir/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1 bin=$dir/fuzz/fuzz_$1
  mkdir -p "$dir/corpus/$name" "$tmp/$name"
  # The first corpus directory takes what the run finds; the seeds stay as
  # they are.
  TMPDIR=$tmp/$name "$bin" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -dict="$root/fuzz/tev.dict" -artifact_prefix="$dir/findings/$name-" \
    "$dir/corpus/$name" "$root/fuzz/corpus/$name" >"$dir/logs/$name.log" 2>&1
}

echo "==== fuzz: ${#harnesses[@]} harnesses, $seconds s each, $jobs at once"
declare -A pid_of
status=0
summaries=()
finish() {
  local name=$1 rc=$2
  local runs
  runs=$(grep -oE '^Done [0-9]+ runs' "$dir/logs/$name.log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    summaries+=("$name: ok (${runs:-no runs})")
  else
    status=1
    summaries+=("$name: FAILED (exit code $rc; $dir/logs/$name.log)")
    echo "---- $name: exit code $rc"
    grep -E -A40 '^==[0-9]+==ERROR|runtime error|ERROR: libFuzzer|Deadly signal|^SUMMARY' "$dir/logs/$name.log" | head -60
  fi
}
running=0
for name in "${harnesses[@]}"; do
  if [ ! -x "$dir/fuzz/fuzz_$name" ]; then
    summaries+=("$name: no harness fuzz_$name")
    status=1
    continue
  fi
  if [ "$running" -ge "$jobs" ]; then
    wait -n -p done_pid
    rc=$?
    finish "${pid_of[$done_pid]}" "$rc"
    unset "pid_of[$done_pid]"
    running=$((running - 1))
  fi
  run_one "$name" &
  pid_of[$!]=$name
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n -p done_pid
  rc=$?
  finish "${pid_of[$done_pid]}" "$rc"
  unset "pid_of[$done_pid]"
  running=$((running - 1))
done

echo
echo "==== fuzz summary"
printf '%s\n' "${summaries[@]}"
exit $status
