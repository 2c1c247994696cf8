#!/usr/bin/env bash
# Fails unless the labs stream in bounded memory: at 10^6 steps, the peak memory of the text
# and transcript formats is within 1.1 times their peak at 10^4 steps, plus the script's own
# bytes. Peak memory is GNU time's maximum resident set size.
#
# usage: lab_memory.sh RING_FIFO_LAB
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: lab_memory.sh RING_FIFO_LAB" >&2; exit 2; }
lab=$1
[[ -x /usr/bin/time ]] || { echo "skipped: GNU time is needed (Debian: time)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

script() {  # script CALLS FILE: a ring of 3, enqueue and dequeue in turn
  awk -v calls="$1" 'BEGIN { print "Queue queue(3)"
    for (c = 0; c < calls; c++) print (c % 2 == 0 ? "enqueue(" int(c / 2) ")" : "dequeue()") }' >"$2"
}
script 9999 "$work/small.script"
script 999999 "$work/large.script"
bytes=$(wc -c <"$work/large.script")

peak() {  # peak FORMAT FILE: kilobytes
  /usr/bin/time -f '%M' -o "$work/time" "$lab" --format "$1" "$2" >/dev/null
  cat "$work/time"
}

failed=0
for format in transcript text; do
  small=$(peak "$format" "$work/small.script")
  large=$(peak "$format" "$work/large.script")
  limit=$(awk -v s="$small" -v b="$bytes" 'BEGIN { printf "%d", 1.1 * s + b / 1024 }')
  echo "$format: $small KB at 10^4 steps, $large KB at 10^6 steps; the bound is $limit KB"
  ((large <= limit)) || { echo "FAIL: $format holds more than its script at 10^6 steps"; failed=1; }
done
exit "$failed"
