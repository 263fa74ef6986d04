#!/usr/bin/env bash
# Kills tev at random moments while SORT and PACK rewrite a large file
# database of each storage type made of several files, and checks that the
# database is then, byte for byte, either the old one or the one an unkilled
# run writes: after the next open of the area, which finishes a rewrite the
# killed run left half done.
#
#   scripts/kill-test.sh TEV MKKILLBASE
#
# TEV is the tev program, MKKILLBASE the fixture tool of tools/mkkillbase.cpp.
# Settings:
#   TEV_KILL_ROUNDS   kills per storage type (default 3; the long run: 80)
#   TEV_KILL_ENTRIES  entries of each database (default 50000)
#   TEV_KILL_TYPES    storage types to try (default: ra concord ezycom tg302 tg309)
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 TEV MKKILLBASE" >&2
  exit 2
fi
tev=$(realpath "$1")
mk=$(realpath "$2")
rounds=${TEV_KILL_ROUNDS:-3}
entries=${TEV_KILL_ENTRIES:-50000}
types=${TEV_KILL_TYPES:-"ra concord ezycom tg302 tg309"}

work=$(mktemp -d "${TMPDIR:-/tmp}/tevkill.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Runs tev with SORT and PACK on the BBS in $1; in the background when $2 is
# "bg" (its process id in $pid).
run_tev() {
  local dir=$1
  (cd "$dir/HOME" && TEV_DRIVE_C="$dir" TEV='C:\TEV' TERM=dumb exec "$tev" SORT PACK </dev/null >/dev/null 2>&1) &
  pid=$!
  if [ "${2:-}" != bg ]; then
    wait "$pid"
    return $?
  fi
}

# "old", "new" or "mixed": what the database files of $2 in $1 are.
classify() {
  local dir=$1 type=$2 f is_old=1 is_new=1
  for f in $("$mk" files "$type"); do
    cmp -s "$dir/$f" "$work/$type.old/$f" || is_old=0
    cmp -s "$dir/$f" "$work/$type.new/$f" || is_new=0
  done
  if [ $is_old = 1 ]; then echo old
  elif [ $is_new = 1 ]; then echo new
  else echo mixed
  fi
}

failures=0
total=0
for type in $types; do
  old=$work/$type.old
  new=$work/$type.new
  mkdir -p "$old"
  if ! "$mk" make "$old" "$type" "$entries"; then
    echo "FAIL $type: cannot make the database" >&2
    failures=$((failures + 1))
    continue
  fi
  cp -a "$old" "$new"
  start=$(now_ms)
  if ! run_tev "$new"; then
    echo "FAIL $type: the unkilled run failed" >&2
    failures=$((failures + 1))
    continue
  fi
  span=$(( $(now_ms) - start ))
  [ "$span" -lt 20 ] && span=20
  if [ "$(classify "$new" "$type")" != new ] || [ "$(classify "$old" "$type")" != old ] ||
     [ -z "$(for f in $("$mk" files "$type"); do cmp -s "$old/$f" "$new/$f" || echo x; done)" ]; then
    echo "FAIL $type: the unkilled run did not rewrite the database" >&2
    failures=$((failures + 1))
    continue
  fi

  n_old=0 n_new=0 n_journal=0
  # The kills close in on the moment the files are put in place: `lo` is
  # the latest kill that left the old database, `hi` the earliest that left
  # the new one.
  lo=0
  hi=$(( span + span / 10 ))
  for ((round = 1; round <= rounds; round++)); do
    run=$work/run
    rm -rf "$run"
    cp -a "$old" "$run"
    if (( round % 4 == 1 )); then
      delay=$(( RANDOM * (span + span / 10) / 32768 ))
    else
      a=$(( (lo < hi ? lo : hi) - 5 )) b=$(( (lo < hi ? hi : lo) + 5 ))
      (( a < 0 )) && a=0
      delay=$(( a + RANDOM * (b - a + 1) / 32768 ))
    fi
    run_tev "$run" bg
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    total=$((total + 1))
    if [ -n "$(find "$run/FDB" -name '*.$$J' -print -quit)" ]; then n_journal=$((n_journal + 1)); fi
    if ! "$mk" open "$run" "$type"; then
      echo "FAIL $type round $round (kill after ${delay} ms): the area cannot be opened" >&2
      failures=$((failures + 1))
      continue
    fi
    state=$(classify "$run" "$type")
    case $state in
      old)
        n_old=$((n_old + 1))
        (( delay > lo )) && lo=$delay
        ;;
      new)
        n_new=$((n_new + 1))
        (( delay < hi )) && hi=$delay
        ;;
      *)
        echo "FAIL $type round $round (kill after ${delay} ms): the database is neither the old nor the new one" >&2
        failures=$((failures + 1))
        ;;
    esac
    if [ -n "$(find "$run/FDB" -name '*.$$J' -print -quit)" ]; then
      echo "FAIL $type round $round: the journal is still there after the open" >&2
      failures=$((failures + 1))
    fi
  done
  echo "$type: $entries entries, run of ${span} ms, $rounds kills: $n_old old, $n_new new, $n_journal mid-replacement"
done
rm -rf "$work/run"

echo "$total kills, $failures failures"
[ "$failures" -eq 0 ]
