#!/usr/bin/env bash
# Runs one command with no input and checks all that a user of it can observe: its
# standard output byte for byte, its standard error, and its exit status.
#
# usage: check_run.sh [--expect-stdout FILE] [--stdout-to PATH|closed]
#                     [--expect-stderr-line TEXT] [--expect-status N] -- COMMAND [ARG...]
# Standard error is expected to be empty unless --expect-stderr-line names its one line.
set -euo pipefail

expect_stdout=""
stdout_to=""
expect_stderr=""
expect_status=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --expect-stdout) expect_stdout=$2; shift 2 ;;
    --stdout-to) stdout_to=$2; shift 2 ;;
    --expect-stderr-line) expect_stderr="$2"$'\n'; shift 2 ;;
    --expect-status) expect_status=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "check_run.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
[[ $# -gt 0 ]] || { echo "check_run.sh: no command given" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

set +e
case $stdout_to in
  "") "$@" </dev/null >"$work/stdout" 2>"$work/stderr" ;;
  closed) "$@" </dev/null >&- 2>"$work/stderr" ;;
  *) "$@" </dev/null >"$stdout_to" 2>"$work/stderr" ;;
esac
status=$?
set -e

failed=0
show() { od -An -c -- "$1" | head -n 20; }

if [[ $status -ne $expect_status ]]; then
  echo "FAIL: exit status $status, expected $expect_status"
  failed=1
fi
if [[ -n $expect_stdout ]] && ! cmp -s -- "$expect_stdout" "$work/stdout"; then
  echo "FAIL: standard output differs from $expect_stdout"
  echo "--- expected bytes:"; show "$expect_stdout"
  echo "--- actual bytes:"; show "$work/stdout"
  failed=1
fi
printf '%s' "$expect_stderr" >"$work/expected_stderr"
if ! cmp -s -- "$work/expected_stderr" "$work/stderr"; then
  echo "FAIL: standard error differs"
  echo "--- expected bytes:"; show "$work/expected_stderr"
  echo "--- actual bytes:"; show "$work/stderr"
  failed=1
fi

if [[ $failed -eq 0 ]]; then
  echo "ok: status $status, standard output and standard error as expected"
fi
exit "$failed"
