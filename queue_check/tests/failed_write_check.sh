#!/usr/bin/env bash
# A check of a folder whose first file's results cannot be written ends as a check of one
# file at a time does, at once, at --jobs 1 and at --jobs 4: status 4, the message naming
# the file, nothing printed; and at --jobs 4 the files being checked beside the first (each
# never returns from a call, with ten seconds a run) are stopped, within seconds, with none
# of their children left running and none of their scratch folders left behind.
#
# usage: failed_write_check.sh LAB QUEUE.cpp HANGING.cpp   (scratch files under TEST_TMPDIR)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=reachable_folder.sh
source "${BASH_SOURCE[0]%/*}/reachable_folder.sh"
lab=$1
work=$(reachable_folder "${TEST_TMPDIR:?}/failed_write_check.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/submissions/a_first"
cp "$2" "$work/submissions/a_first/queue.cpp"
for copy in 1 2 3 4 5 6; do
  mkdir "$work/submissions/hangs$copy"
  cp "$3" "$work/submissions/hangs$copy/queue.cpp"
done
# The first file's results.json cannot be written where a folder holds its name.
blocked="$work/results/.%2Fa_first%2Fqueue.cpp.json"
expected="ring_fifo_lab: cannot write $blocked"
failed=0
for jobs in 1 4; do
  rm -rf "$work/results" "$work/scratch"
  mkdir -p "$blocked" "$work/scratch"
  started=$(date +%s%N)
  status=0
  (cd "$work/submissions" && TMPDIR=$work/scratch exec "$lab" --check-queue . --jobs "$jobs" \
    --seed 1 --random 2 --time-limit 10 --results "$work/results") \
    >"$work/stdout" 2>"$work/stderr" || status=$?
  took=$((($(date +%s%N) - started) / 1000000))
  left=$(find "$work/scratch" -mindepth 1 | wc -l)
  running=$(pgrep -f "$work/scratch/" | wc -l || true)
  if [[ $status -ne 4 || -s $work/stdout || $(cat "$work/stderr") != "$expected" ||
    $left -ne 0 || $running -ne 0 || $took -gt 8000 ]]; then
    echo "--jobs $jobs: status $status (expected 4) after $took ms, $left files and" \
      "$running processes left; standard output:" >&2
    cat "$work/stdout" >&2
    echo "standard error (expected: $expected):" >&2
    cat "$work/stderr" >&2
    failed=1
  fi
done
exit "$failed"
