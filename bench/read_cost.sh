#!/usr/bin/env bash
# Counts what reading one ordinary call line costs a lab, with valgrind's callgrind (a count,
# not a time, so it repeats exactly on a busy machine), and fails above 500 instructions.
#
# A lab reads scripts of 20,000 and 40,000 such lines. Only the reader is counted: its
# constructor, which checks nothing up front, and each call for a statement. The cost of a
# line is the difference in instructions over the difference in statements read, so that
# neither the fixed cost nor how many times the lab reads the script changes it.
#
# usage: read_cost.sh VALGRIND LAB ring|chain
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: read_cost.sh VALGRIND LAB ring|chain" >&2; exit 2; }
valgrind=$1 lab=$2 kind=$3
annotate="$(dirname "$valgrind")/callgrind_annotate"
[[ -x $annotate ]] || { echo "read_cost.sh: no callgrind_annotate beside $valgrind" >&2; exit 2; }
case $kind in
  ring) constructor='Queue queue(5);' add=enqueue remove=dequeue ;;
  chain) constructor='Queue queue;' add=enQueue remove=deQueue ;;
  *) echo "read_cost.sh: the kind is ring or chain, not $kind" >&2; exit 2 ;;
esac
limit=500

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the instructions and the statements read for a script of $1 lines.
count() {
  local lines=$1
  awk -v lines="$lines" -v constructor="$constructor" -v add="$add" -v remove="$remove" '
    BEGIN {
      print constructor
      for (i = 0; i < lines / 2; ++i) {
        printf "queue.%s(%d);\nqueue.%s();\n", add, i % 1000, remove
      }
    }' >"$work/script.txt"
  "$valgrind" --tool=callgrind --callgrind-out-file="$work/out" \
    --toggle-collect='lab::ScriptReader::next*' --toggle-collect='lab::ScriptReader::ScriptReader*' \
    -- "$lab" "$work/script.txt" --format transcript >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; return 1; }
  local instructions statements
  instructions=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/out")
  statements=$("$annotate" --tree=caller "$work/out" 2>/dev/null |
    sed -n 's/.*< .*lab::ScriptReader::next(lab::Statement&) (\([0-9,]*\)x).*/\1/p' | head -1 | tr -d ,)
  [[ -n $instructions && -n $statements ]] ||
    { echo "read_cost.sh: no count in callgrind's output" >&2; return 1; }
  echo "$instructions $statements"
}

small_run=$(count 20000)
large_run=$(count 40000)
read -r small small_statements <<<"$small_run"
read -r large large_statements <<<"$large_run"
per_line=$(((large - small) / (large_statements - small_statements)))
verdict=ok
status=0
if ((per_line > limit)); then
  verdict="OVER $limit"
  status=1
fi
echo "$kind: $per_line instructions to read a line such as queue.$add(7); ($verdict)"
exit "$status"
