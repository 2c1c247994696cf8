#!/usr/bin/env bash
# Types a session into ring_fifo_lab on a pseudo-terminal, as a learner would, and checks
# what the terminal shows: each line drawn as it is typed, a wrong line refused with its
# message and a caret while the session goes on, an if typed over lines, and an overflow that ends the lab with the real notice
# and status 1.
#
# usage: interactive_session.sh SCRIPT_COMMAND RING_FIFO_LAB
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: interactive_session.sh SCRIPT_COMMAND RING_FIFO_LAB" >&2; exit 2; }
script_command=$1
lab=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# script(1) runs the lab on a new pseudo-terminal and passes it what it reads here, one line
# at a time; NO_COLOR keeps the screen free of colour codes, as a learner may ask.
set +e
printf '%s\n' 'Queue queue(2);' 'queue.enqueue(7);' 'enqeue(8)' 'enqueue(8)' \
  'if (queue.isFull()) {' '  std::cout << "full\n";' '}' 'enqueue(9)' |
  NO_COLOR=1 "$script_command" -qec "$(printf '%q' "$lab")" /dev/null >"$work/screen"
status=$?
set -e
tr -d '\r' <"$work/screen" >"$work/lines"

failed=0
# Each line the lab draws follows its prompt, "> ", on the screen.
expect() {  # expect TEXT: a line of the screen is exactly TEXT
  grep -qxF -- "$1" "$work/lines" || { echo "FAIL: no line '$1' on the screen"; failed=1; }
}
expect "ring_fifo_lab: type main's statements, one a line, starting with Queue queue(N). End with Ctrl-D."
expect "> 2  enqueue(7)"
expect "   writes  \"Inserting 7\\n\""
expect "> ring_fifo_lab: <stdin>:3:1: expected one of enqueue(V), dequeue(), peek(), size(), isEmpty() or isFull(), found 'enqeue(8)'"
expect "    3 | enqeue(8)"
expect "      | ^"
expect "    Did you mean enqueue(V)? Names in C++ are case-sensitive."
expect "    nothing ran: the next call is still step 3"
expect "> 3  enqueue(8)"
expect "   front 0, rear 1, itemCount 2"
# An if typed over three lines runs once it is whole, with main's bytes after its call.
expect "> ... ... 4  isFull()"
expect "   main    \"full\\n\""
expect "> 5  enqueue(9)"
expect "   writes  \"Overflow\\nProgram Terminated\\n\""
if [[ $(tail -n 1 "$work/lines") != "   ends the process with exit status 1: nothing after it in main runs" ]]; then
  echo "FAIL: the session does not end on the overflow"
  failed=1
fi
if [[ $status -ne 1 ]]; then
  echo "FAIL: exit status $status, expected 1"
  failed=1
fi
if [[ $failed -ne 0 ]]; then
  echo "--- the screen:"
  cat -- "$work/lines"
  exit 1
fi
echo "ok: the session drew each line, refused the wrong one, and ended on the overflow with status 1"
