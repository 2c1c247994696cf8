#!/usr/bin/env bash
# Checks a folder of learners' files that turn on the checker, at each --jobs count given,
# each time with a TMPDIR of its own, and fails unless every run ends with STATUS and writes
# exactly what EXPECTED holds: stdout, stderr, and every file under results/ and junit/
# (summary.csv included); and unless, once the check has ended, no process whose command
# line names that TMPDIR (every runner is in a scratch folder there) is left, and nothing at
# all is left in it. EXPECTED is a saved output: with FIFO_BLESS set to the command that
# redraws it (which a mismatch names) and FIFO_REDRAW=1, as that command runs it, a run that
# ends with STATUS writes EXPECTED instead.
#
# usage: hostile_check.sh EXPECTED STATUS LAB FOLDER JOBS... -- ARGUMENT...
#        (scratch files under TEST_TMPDIR)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=reachable_folder.sh
source "${BASH_SOURCE[0]%/*}/reachable_folder.sh"
expected=$1
status=$2
lab=$3
folder=$4
shift 4
counts=()
while [[ $# -gt 0 && $1 != -- ]]; do
  counts+=("$1")
  shift
done
[[ $# -gt 0 ]] || { echo "usage: hostile_check.sh EXPECTED STATUS LAB FOLDER JOBS... -- ARGUMENT..." >&2; exit 2; }
shift
work=$(reachable_folder "${TEST_TMPDIR:?}/hostile_check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
for count in "${counts[@]}"; do
  out=$work/$count
  temporary=$work/tmp$count
  mkdir -p "$out" "$temporary"
  ended=0
  (cd "$folder" && TMPDIR=$temporary exec "$lab" --check-queue . --jobs "$count" \
    --results "$out/results" --junit "$out/junit" "$@") >"$out/stdout" 2>"$out/stderr" ||
    ended=$?
  left=$(pgrep -f "$temporary/" || true)
  if [[ -n $left ]]; then
    echo "--jobs $count: processes left after the check:" >&2
    ps -o pid,ppid,sid,args -p "$(echo "$left" | paste -sd,)" >&2 || true
    # shellcheck disable=SC2086 # one pid a word
    kill -KILL $left 2>/dev/null || true
    failed=1
  fi
  if [[ -n $(find "$temporary" -mindepth 1) ]]; then
    echo "--jobs $count: left in its TMPDIR:" >&2
    find "$temporary" -mindepth 1 >&2
    failed=1
  fi
  if [[ $ended -ne $status ]]; then
    echo "--jobs $count: status $ended, not $status" >&2
    failed=1
  elif [[ ${FIFO_REDRAW:-} == 1 && -n ${FIFO_BLESS:-} ]]; then
    rm -rf "$expected"
    cp -r "$out" "$expected"
    exit "$failed"
  fi
  if ! diff -r "$expected" "$out" >&2; then
    echo "--jobs $count wrote otherwise than $expected holds (above: < expected, > written)" >&2
    [[ -z ${FIFO_BLESS:-} ]] ||
      echo "$expected is a saved output: if the change is meant, $FIFO_BLESS draws it again" >&2
    failed=1
  fi
done
exit "$failed"
