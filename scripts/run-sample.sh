#!/usr/bin/env bash
# Builds tev, makes the sample BBS in ./sample/ (mapped as drive C:), runs
# tev on it in this terminal and shows the merged run log and the statistics
# files the run left.  Words given to this script are passed to tev (try:
# scripts/run-sample.sh ?).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target tev mksample

rm -rf sample
build/tools/mksample sample

export TEV_DRIVE_C="$PWD/sample"
export TEV='C:\TEV'
rc=0
build/batch/tev "$@" || rc=$?
echo "tev ended with exit code $rc"
if [ -f sample/LOGS/TEV.LOG ]; then
  echo "---- sample/LOGS/TEV.LOG"
  cat sample/LOGS/TEV.LOG
fi
stats=(sample/TEV/*INFO.TEV)
if [ -e "${stats[0]}" ]; then
  echo "---- statistics files in sample/TEV"
  ls -l "${stats[@]}"
fi
