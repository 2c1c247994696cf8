#!/usr/bin/env bash
# Checks a folder of submissions at --jobs 1 and again at each count given, and fails unless
# every run gives the same bytes as the first: standard output, standard error, the exit
# status, and every file under --results, --junit and --pictures (summary.csv included).
# The first run must have written a summary line, a results.json and a JUnit file for each
# queue.cpp in the folder, and a picture, so that runs which write nothing cannot agree.
#
# usage: jobs_agree.sh LAB FOLDER JOBS... -- ARGUMENT...   (scratch files under TEST_TMPDIR)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=reachable_folder.sh
source "${BASH_SOURCE[0]%/*}/reachable_folder.sh"
lab=$1
folder=$2
shift 2
counts=()
while [[ $# -gt 0 && $1 != -- ]]; do
  counts+=("$1")
  shift
done
[[ $# -gt 0 ]] || { echo "usage: jobs_agree.sh LAB FOLDER JOBS... -- ARGUMENT..." >&2; exit 2; }
shift
work=$(reachable_folder "${TEST_TMPDIR:?}/jobs_agree.XXXXXX")
trap 'rm -rf "$work"' EXIT

run() {  # run JOBS: into $work/JOBS
  local out=$work/$1
  mkdir "$out"
  local status=0
  (cd "$folder" && exec "$lab" --check-queue . --jobs "$1" --results "$out/results" \
    --junit "$out/junit" --pictures "$out/pictures" "${@:2}") \
    >"$out/stdout" 2>"$out/stderr" || status=$?
  echo "$status" >"$out/status"
}

run 1 "$@"
queues=$(find "$folder" -name queue.cpp | wc -l)
lines=$(wc -l <"$work/1/stdout")
rows=$(($(wc -l <"$work/1/results/summary.csv") - 1))
results=$(find "$work/1/results" -name '*.json' | wc -l)
junit=$(find "$work/1/junit" -name '*.xml' | wc -l)
pictures=$(find "$work/1/pictures" -name '*.svg' | wc -l)
if [[ $lines -ne $queues || $rows -ne $queues || $results -ne $queues || $junit -ne $queues ||
  $pictures -eq 0 ]]; then
  echo "--jobs 1: $lines lines, $rows rows, $results results, $junit JUnit files and" \
    "$pictures pictures for $queues files" >&2
  exit 1
fi
failed=0
for count in "${counts[@]}"; do
  run "$count" "$@"
  if ! diff -r "$work/1" "$work/$count" >&2; then
    echo "--jobs $count wrote otherwise than --jobs 1 (above: < --jobs 1, > --jobs $count)" >&2
    failed=1
  fi
done
exit "$failed"
