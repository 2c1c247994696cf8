#!/usr/bin/env bash
# Types a session into a lab on a pseudo-terminal, as a learner would, and checks what the
# terminal shows: every line of EXPECTED on the screen, in that order, the screen's last line
# EXPECTED's last, and the lab's exit status.
#
# usage: interactive_session.sh SCRIPT_COMMAND LAB TYPED EXPECTED STATUS
#   TYPED     the lines typed, one a line
#   EXPECTED  lines the screen must show, in order (others may come between them); a line
#             that ends in " …" stands for any line that starts with what comes before it,
#             and one that starts with "| " must be the screen's very next line
set -euo pipefail
[[ $# -eq 5 ]] || {
  echo "usage: interactive_session.sh SCRIPT_COMMAND LAB TYPED EXPECTED STATUS" >&2
  exit 2
}
script_command=$1
lab=$2
typed=$3
expected=$4
expected_status=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# script(1) runs the lab on a new pseudo-terminal and passes it what it reads here, one line
# at a time; NO_COLOR keeps the screen free of colour codes, as a learner may ask. The
# terminal's echo is turned off before the lab starts, so that a typed line that reaches the
# terminal late cannot land inside a line the lab draws.
set +e
NO_COLOR=1 "$script_command" -qec "stty -echo 2>/dev/null; exec $(printf '%q' "$lab")" /dev/null \
  <"$typed" >"$work/screen"
status=$?
set -e
tr -d '\r' <"$work/screen" >"$work/lines"

failed=0
# Each expected line in turn, each after the one before it on the screen.
from=1
while IFS= read -r want; do
  if [[ $want == "| "* ]]; then
    next=$(sed -n "${from}p" "$work/lines")
    if [[ $next != "${want#| }" ]]; then
      echo "FAIL: line $from of the screen is '$next', not '${want#| }'"
      failed=1
      break
    fi
    from=$((from + 1))
    continue
  fi
  if [[ $want == *" …" ]]; then
    at=$(tail -n "+$from" "$work/lines" | awk -v start="${want% …}" \
      'index($0, start) == 1 { print NR; exit }')
  else
    at=$(tail -n "+$from" "$work/lines" | grep -nxF -m1 -- "$want" | cut -d: -f1) || true
  fi
  if [[ -z $at ]]; then
    echo "FAIL: no line '$want' on the screen after line $((from - 1))"
    failed=1
    break
  fi
  from=$((from + at))
done <"$expected"
if [[ $(tail -n 1 "$work/lines") != "$(tail -n 1 "$expected")" ]]; then
  echo "FAIL: the screen does not end with '$(tail -n 1 "$expected")'"
  failed=1
fi
if [[ $status -ne $expected_status ]]; then
  echo "FAIL: exit status $status, expected $expected_status"
  failed=1
fi
if [[ $failed -ne 0 ]]; then
  echo "--- the screen:"
  cat -- "$work/lines"
  exit 1
fi
echo "ok: the screen showed every expected line in order, and the status was $status"
