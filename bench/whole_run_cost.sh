#!/usr/bin/env bash
# Counts the instructions of whole runs with valgrind's callgrind (a count, not a time, so
# it repeats exactly on a busy machine) and fails if any program costs more than the first.
#
# usage: whole_run_cost.sh VALGRIND REFERENCE PROGRAM...
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: whole_run_cost.sh VALGRIND REFERENCE PROGRAM..." >&2; exit 2; }
valgrind=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() {
  "$valgrind" --tool=callgrind --callgrind-out-file="$work/out" -- "$1" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; return 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$work/out"
}

reference=$(instructions "$1")
printf '%12s  %s (reference)\n' "$reference" "$1"
status=0
for program in "${@:2}"; do
  count=$(instructions "$program")
  verdict=ok
  if ((count > reference)); then
    verdict="OVER the reference"
    status=1
  fi
  printf '%12s  %s: %s\n' "$count" "$program" "$verdict"
done
exit "$status"
