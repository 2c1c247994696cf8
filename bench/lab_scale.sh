#!/usr/bin/env bash
# Time and peak memory of each lab in each format, for runs of 10^3 to 10^6 steps, beside the
# bare replay of the same calls: a benchmark to read, not a test. Needs GNU time
# (Debian: time). Prints one Markdown table.
#
# usage: lab_scale.sh BUILD_DIR [MAX_STEPS]
#
# The SVG holds its rows and writes a picture of about a kilobyte a row, so it is measured up
# to 10^5 steps only: a chain of 10^6 steps would draw a picture of gigabytes.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: lab_scale.sh BUILD_DIR [MAX_STEPS]" >&2; exit 2; }
build=$1
most=${2:-1000000}
[[ -x /usr/bin/time ]] || { echo "lab_scale.sh: GNU time is needed (Debian: time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The scripts: the ring alternates enqueue and dequeue on 3 slots; the chain only grows.
script() {  # script KIND CALLS FILE
  awk -v kind="$1" -v calls="$2" 'BEGIN {
    if (kind == "ring") { print "Queue queue(3)"; for (c = 0; c < calls; c++) print (c % 2 == 0 ? "enqueue(" int(c / 2) ")" : "dequeue()") }
    else { print "Queue queue"; for (c = 0; c < calls; c++) print "enQueue(" c ")" }
  }' >"$3"
}

measure() {  # measure COMMAND...: "seconds kilobytes"
  if ! /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
    echo "lab_scale.sh: $* failed: $(head -c 300 "$work/err")" >&2
    exit 1
  fi
  cat "$work/time"
}

echo "| Lab | Steps | Script bytes | Format | Seconds | Peak memory (KB) | Per step (µs) |"
echo "| --- | ---: | ---: | --- | ---: | ---: | ---: |"
for kind in ring chain; do
  for steps in 1000 10000 100000 1000000; do
    ((steps <= most)) || continue
    calls=$((steps - 1))
    file="$work/$kind-$steps.script"
    script "$kind" "$calls" "$file"
    bytes=$(wc -c <"$file")
    rows=("bare replay:$build/bench/fifo_lab_replay_$kind $calls")
    for format in transcript text markdown svg; do
      [[ $format != svg ]] || ((steps <= 100000)) || continue
      rows+=("$format:$build/lab/${kind}_fifo_lab --format $format $file")
    done
    for row in "${rows[@]}"; do
      read -r -a command <<<"${row#*:}"
      measured=$(measure "${command[@]}")
      read -r seconds kilobytes <<<"$measured"
      per=$(awk -v s="$seconds" -v n="$steps" 'BEGIN { printf "%.2f", s * 1e6 / n }')
      echo "| ${kind}_fifo_lab | $steps | $bytes | ${row%%:*} | $seconds | $kilobytes | $per |"
    done
  done
done
