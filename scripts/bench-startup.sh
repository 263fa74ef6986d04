#!/usr/bin/env bash
# How long a run of tev takes when it has no file-area work: the start-up,
# the configuration, the semaphores and the end of the run.  Uses hyperfine
# when it is installed, else a plain loop.
set -euo pipefail
cd "$(dirname "$0")/.."

# A Release build, as for the other benchmarks (the default build is Debug).
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1
cmake --build build-rel -j"$(nproc)" --target tev mksample >/dev/null 2>&1

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build-rel/tools/mksample "$dir" >/dev/null
export TEV_DRIVE_C="$dir" TEV='C:\TEV'
tev="$PWD/build-rel/batch/tev"
runs=${RUNS:-200}

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 10 --runs "$runs" "$tev BDAYLIST" "$tev"
  exit 0
fi
for words in BDAYLIST ""; do
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$tev" $words >/dev/null </dev/null; done
  end=$(date +%s%N)
  us=$(((end - start) / runs / 1000))
  printf 'tev %-10s %d runs, mean %d.%03d ms\n' "$words" "$runs" $((us / 1000)) $((us % 1000))
done
