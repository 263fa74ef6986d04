#!/bin/sh
# Stands in for an archiver or a virus scanner in tests.
#
#   FAKE_ARCHIVER_LOG    file that receives the program's argv, one per line
#                        ($0 first, then every argument), replacing what it held
#   FAKE_ARCHIVER_EXIT   exit code (default 0)
#   FAKE_ARCHIVER_PWD    optional: file that receives the working directory
#   FAKE_ARCHIVER_STDIN  optional: file that receives the standard input
if [ -n "$FAKE_ARCHIVER_LOG" ]; then
  printf '%s\n' "$0" "$@" > "$FAKE_ARCHIVER_LOG"
fi
if [ -n "$FAKE_ARCHIVER_PWD" ]; then
  pwd > "$FAKE_ARCHIVER_PWD"
fi
if [ -n "$FAKE_ARCHIVER_STDIN" ]; then
  cat > "$FAKE_ARCHIVER_STDIN"
fi
exit "${FAKE_ARCHIVER_EXIT:-0}"
