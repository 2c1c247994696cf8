#!/usr/bin/env bash
# Times `--check-queue` on a folder of copies of the ring's own queue.cpp, at --jobs 1 and
# at the default, one after the other in this one run, and prints both times beside the
# cores the checker may use and the most children it ran at once (one a file it checks, so
# the jobs it chose). A benchmark a person runs, not a test; it fails, and gives no time,
# unless each run exits 0 with a summary.csv of one row a copy, every one built and scoring
# 100.0 of 100.0, and the two print the same lines.
#
# usage: check_jobs.sh RING_FIFO_LAB [COPIES]   (COPIES: 300 unless given)
set -euo pipefail
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: check_jobs.sh RING_FIFO_LAB [COPIES]" >&2; exit 2; }
lab=$(realpath "$1")
copies=${2:-300}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((copy = 1; copy <= copies; ++copy)); do
  mkdir -p "$work/submissions/$(printf 'learner%03d' "$copy")"
  cp "$source_dir/ring_fifo_demo/queue.cpp" "$work/submissions/$(printf 'learner%03d' "$copy")/"
done

# timed NAME [ARG]...: checks the folder with the arguments given, into $work/NAME, sampling
# the lab's children every 50 ms; sets seconds and most_children.
timed() {
  local name=$1
  shift
  local started ended
  started=$(date +%s%N)
  (cd "$work/submissions" && exec "$lab" --check-queue . --results "$work/$name" "$@") \
    >"$work/$name.stdout" 2>"$work/$name.stderr" &
  local pid=$!
  most_children=0
  while kill -0 "$pid" 2>/dev/null; do
    local children
    children=$(pgrep -c -P "$pid" || true)
    ((children > most_children)) && most_children=$children
    sleep 0.05
  done
  local status=0
  wait "$pid" || status=$?
  ended=$(date +%s%N)
  seconds=$(awk -v ns=$((ended - started)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  # The premises: every copy checked, built, and agreeing in full.
  local summary="$work/$name/summary.csv"
  local rows full
  rows=$(($(wc -l <"$summary") - 1))
  full=$(awk -F, 'NR > 1 && $2 == "yes" && $3 == "100.0" && $4 == "100.0"' "$summary" | wc -l)
  if [[ $status -ne 0 || -s $work/$name.stderr || $rows -ne $copies || $full -ne $copies ]]; then
    echo "check_jobs.sh: $name: status $status, $rows rows, $full of them 100.0 of 100.0" \
      "(expected 0, $copies, $copies)" >&2
    cat "$work/$name.stderr" >&2
    exit 1
  fi
}

echo "$copies copies of ring_fifo_demo/queue.cpp, default random scripts;" \
  "$(nproc) cores usable, $(grep MemAvailable /proc/meminfo | tr -s ' ')"
timed default
default_seconds=$seconds
default_children=$most_children
timed one --jobs 1
one_seconds=$seconds
one_children=$most_children
# Every copy agrees, whatever the seed each run drew: the two print the same lines.
cmp "$work/one.stdout" "$work/default.stdout" >&2 || exit 1
echo "--jobs 1: ${one_seconds} s, at most ${one_children} child at once"
echo "default:  ${default_seconds} s, at most ${default_children} children at once"
