#!/usr/bin/env bash
# Runs a lab's --check-queue with --results in a scratch folder of its own, then writes the
# gradebook.csv it left there after what the lab wrote on standard output, under a line
# that names it, so that check_run.sh holds every byte of both to the saved case.
#
# usage: gradebook_run.sh LAB ARGUMENT...   (--results FOLDER is added; scratch under TEST_TMPDIR)
set -uo pipefail
lab=$1
shift
results=$(mktemp -d "${TEST_TMPDIR:?}/gradebook_run.XXXXXX")
trap 'rm -rf -- "$results"' EXIT
status=0
"$lab" "$@" --results "$results" || status=$?
printf -- '--- gradebook.csv\n'
cat -- "$results/gradebook.csv"
exit "$status"
