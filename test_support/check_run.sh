#!/usr/bin/env bash
# Runs one command, with no input or the bytes of a file, and checks all that a user of it can observe: its
# standard output byte for byte, its standard error byte for byte, and its exit status.
#
# usage: check_run.sh [--expect-stdout FILE] [--expect-stderr FILE] [--expect-status N]
#                     [--stdout-to PATH|closed] [--stdin FILE]
#                     [--one-write-per-line STRACE | --fail-last-write STRACE]
#                     -- COMMAND [ARG...]
#
# Standard error is expected to be empty unless --expect-stderr names a file of its bytes.
# Standard input is empty (/dev/null) unless --stdin names a file to read it from.
# The two strace modes need --expect-stdout, and read it as lines:
#   --one-write-per-line  also checks that each line reached standard output in a write
#                         system call of its own, as a flush after each line makes it;
#   --fail-last-write     makes the write of the last line fail with ENOSPC, and expects
#                         standard output to hold every line but that one.
# Exits 0 when all is as expected, 1 when not, 2 on a usage error, and 77 (skipped) when
# the system lacks what the run needs.
# A test whose expected files are saved outputs of the code (not written by hand) has
# FIFO_BLESS set to the command that redraws them, which a mismatch then names; that command
# sets FIFO_REDRAW=1 too, and then a run whose status is the one expected writes what it
# wrote over the expected files named instead (a standard error where none is expected still
# fails; a run under strace writes nothing). Without FIFO_BLESS, FIFO_REDRAW changes nothing.
set -euo pipefail

expect_stdout=""
expect_stderr=""
expect_status=0
stdout_to=""
stdin_from=/dev/null
strace_mode=""
strace=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --expect-stdout) expect_stdout=$2; shift 2 ;;
    --expect-stderr) expect_stderr=$2; shift 2 ;;
    --expect-status) expect_status=$2; shift 2 ;;
    --stdout-to) stdout_to=$2; shift 2 ;;
    --stdin) stdin_from=$2; shift 2 ;;
    --one-write-per-line | --fail-last-write) strace_mode=$1; strace=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "check_run.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
[[ $# -gt 0 ]] || { echo "check_run.sh: no command given" >&2; exit 2; }
if [[ -n $strace_mode && ( -z $expect_stdout || -n $stdout_to ) ]]; then
  echo "check_run.sh: $strace_mode needs --expect-stdout, and no --stdout-to" >&2
  exit 2
fi
if [[ ! -f $stdin_from && $stdin_from != /dev/null ]]; then
  echo "check_run.sh: --stdin $stdin_from is not a file" >&2
  exit 2
fi
if [[ -n $stdout_to && $stdout_to != closed && ! -e $stdout_to ]]; then
  echo "skipped: $stdout_to does not exist on this system"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The lines of the expected standard output, each with its line feed (the last may have none).
lines=()
if [[ -n $expect_stdout ]]; then
  while IFS= read -r line; do
    lines+=("$line"$'\n')
  done <"$expect_stdout"
  [[ -z $line ]] || lines+=("$line")
fi

# Under strace, only the writes to the standard output file are traced and counted: a
# runtime may write elsewhere too (the sanitizers' runtime writes to a pipe of its own).
traced=("$strace" -o "$work/trace" -qq -e signal=none -e trace=write -P "$work/stdout")
command=("$@")
case $strace_mode in
  --one-write-per-line)
    command=("${traced[@]}" -s 65536 "$@") ;;
  --fail-last-write)
    command=("${traced[@]}" -e "inject=write:error=ENOSPC:when=${#lines[@]}" "$@")
    head -n "$((${#lines[@]} - 1))" -- "$expect_stdout" >"$work/expected_stdout"
    expect_stdout="$work/expected_stdout" ;;
esac
if [[ -n $strace_mode ]]; then
  # LeakSanitizer stops the process with ptrace to scan it, which a process already under
  # strace does not allow; the sanitizer build's other checks still run.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi

set +e
case $stdout_to in
  "") "${command[@]}" <"$stdin_from" >"$work/stdout" 2>"$work/stderr" ;;
  closed) "${command[@]}" <"$stdin_from" >&- 2>"$work/stderr" ;;
  *) "${command[@]}" <"$stdin_from" >"$stdout_to" 2>"$work/stderr" ;;
esac
status=$?
set -e

failed=0

# Line N of FILE, as a reader needs to see it: backslashes, carriage returns and tabs escaped,
# then \n for its line feed, "(no line end)" for a last line without one, or "(no such
# line)". Each tool here reads the whole file, so output of any size is handled.
shown_line() {  # shown_line FILE N
  local line_feeds partial=0 text
  line_feeds=$(wc -l <"$1")
  # A file that does not end in a line feed has one more line, without one.
  [[ -s $1 && $(tail -c 1 -- "$1" | od -An -tx1) != *0a* ]] && partial=1
  if (($2 > line_feeds + partial)); then
    printf '(no such line)'
    return
  fi
  text=$(sed -n "${2}{p;q;}" -- "$1"; printf x)
  text=${text%x}
  text=${text%$'\n'}
  text=${text//\\/\\\\}
  text=${text//$'\r'/\\r}
  text=${text//$'\t'/\\t}
  if ((${2} <= line_feeds)); then
    printf '%s\\n' "$text"
  else
    printf '%s (no line end)' "$text"
  fi
}

# The number of the first line that differs between two different files.
first_differing_line() {  # first_differing_line EXPECTED ACTUAL
  awk -v expected="$1" -v actual="$2" 'BEGIN {
    for (n = 1; ; n++) {
      a = (getline x < expected) > 0
      b = (getline y < actual) > 0
      if (!a && !b) { print n - 1; exit }  # the lines match: only the last line ending differs
      if (a != b || x != y) { print n; exit }
    }
  }'
}

compare() {  # compare WHAT EXPECTED_FILE ACTUAL_FILE
  if cmp -s -- "$2" "$3"; then
    return
  fi
  local line
  line=$(first_differing_line "$2" "$3")
  ((line > 0)) || line=1
  echo "FAIL: $1 differs from $2, first at line $line"
  echo "  expected: $(shown_line "$2" "$line")"
  echo "  actual:   $(shown_line "$3" "$line")"
  diff -u --label expected --label actual -- "$2" "$3" >"$work/diff" || true
  local diff_lines
  diff_lines=$(wc -l <"$work/diff")
  sed -n '1,40p' -- "$work/diff"
  ((diff_lines <= 40)) || echo "... and $((diff_lines - 40)) more lines of diff"
  [[ -z ${FIFO_BLESS:-} || $2 == /dev/null ]] ||
    echo "  $2 is a saved output: if the change is meant, $FIFO_BLESS draws it again"
  failed=1
}

if [[ $status -ne $expect_status ]]; then
  echo "FAIL: exit status $status, expected $expect_status"
  failed=1
elif [[ ${FIFO_REDRAW:-} == 1 && -n ${FIFO_BLESS:-} && -z $strace_mode ]]; then
  # Each by a rename, so that another test that compares with the same file, at the same
  # time, reads it whole, before or after.
  redraw() {  # redraw WRITTEN EXPECTED
    local next
    next=$(dirname -- "$2")/.$(basename -- "$2").redrawn.$$
    cp -- "$1" "$next" && mv -f -- "$next" "$2"
  }
  [[ -z $expect_stdout || -n $stdout_to ]] || redraw "$work/stdout" "$expect_stdout"
  [[ -z $expect_stderr ]] || redraw "$work/stderr" "$expect_stderr"
fi
[[ -z $expect_stdout ]] || compare "standard output" "$expect_stdout" "$work/stdout"
if [[ -n $expect_stderr ]]; then
  compare "standard error" "$expect_stderr" "$work/stderr"
else
  compare "standard error" /dev/null "$work/stderr"
fi

if [[ $strace_mode == --one-write-per-line ]]; then
  # Each expected line as strace shows a write of it, in full: backslashes, quotes, tabs and
  # line ends escaped as strace escapes them (a transcript holds no other special bytes).
  for line in "${lines[@]}"; do
    shown=${line//\\/\\\\}
    shown=${shown//\"/\\\"}
    shown=${shown//$'\t'/\\t}
    shown=${shown//$'\r'/\\r}
    shown=${shown//$'\n'/\\n}
    printf 'write(1, "%s")\n' "$shown"
  done >"$work/expected_writes"
  sed -n 's/^\(write(1, ".*"\), [0-9]*) *= .*/\1)/p' -- "$work/trace" >"$work/writes"
  if ! cmp -s -- "$work/expected_writes" "$work/writes"; then
    echo "FAIL: standard output was not written one line at a time"
    echo "--- expected writes, one a line:"; cat -- "$work/expected_writes"
    echo "--- actual writes:"; cat -- "$work/writes"
    failed=1
  fi
fi

if [[ $failed -eq 0 ]]; then
  echo "ok: status $status, standard output and standard error as expected"
fi
exit "$failed"
