#!/usr/bin/env bash
# Times `--check-queue` with the sandbox and without it (FIFO_CHECK_CONTAINMENT=none, and
# --unsandboxed for the folder), on one copy of the ring's own queue.cpp and on a folder of
# copies, each pair side by side in this one run, one after the other, ROUNDS times over. A
# benchmark a person runs, not a test; it fails, and gives no time, unless every run exits 0
# with every copy built and scoring 100.0 of 100.0, the sandboxed runs say nothing on standard
# error (every protection held), and the others say only which protections held.
#
# usage: check_sandbox_cost.sh RING_FIFO_LAB [COPIES [ROUNDS]]   (30 copies, 3 rounds)
set -euo pipefail
[[ $# -ge 1 && $# -le 3 ]] || {
  echo "usage: check_sandbox_cost.sh RING_FIFO_LAB [COPIES [ROUNDS]]" >&2
  exit 2
}
lab=$(realpath "$1")
copies=${2:-30}
rounds=${3:-3}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((copy = 1; copy <= copies; ++copy)); do
  mkdir -p "$work/folder/$(printf 'learner%03d' "$copy")"
  cp "$source_dir/ring_fifo_demo/queue.cpp" "$work/folder/$(printf 'learner%03d' "$copy")/"
done
cp "$source_dir/ring_fifo_demo/queue.cpp" "$work/one.cpp"

# timed NAME CONTAINMENT PATH [ARG]...: checks PATH with the arguments given, into
# $work/NAME, with FIFO_CHECK_CONTAINMENT=CONTAINMENT ("" for the machine's own); sets seconds.
timed() {
  local name=$1 containment=$2 path=$3
  shift 3
  local started ended status=0
  started=$(date +%s%N)
  FIFO_CHECK_CONTAINMENT=$containment "$lab" --check-queue "$path" --results "$work/$name" "$@" \
    >"$work/$name.stdout" 2>"$work/$name.stderr" || status=$?
  ended=$(date +%s%N)
  seconds=$(awk -v ns=$((ended - started)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  # The premises: every copy checked, built and agreeing in full, and the protections said
  # only where some are missing.
  local full
  if [[ -d $work/$name ]]; then
    full=$(awk -F, 'NR > 1 && $2 == "yes" && $3 == "100.0" && $4 == "100.0"' \
      "$work/$name/summary.csv" | wc -l)
  else
    full=$(grep -cx '  "score": 100.0,' "$work/$name" || true)
  fi
  local expected=$copies
  [[ -d $path ]] || expected=1
  local said
  said=$(wc -l <"$work/$name.stderr")
  local said_expected=0
  [[ -z $containment ]] || said_expected=1
  if [[ $status -ne 0 || $full -ne $expected || $said -ne $said_expected ]]; then
    echo "check_sandbox_cost.sh: $name: status $status, $full of $expected at 100.0 of 100.0," \
      "$said lines on standard error (expected 0, $expected, $said_expected)" >&2
    cat "$work/$name.stderr" >&2
    exit 1
  fi
  rm -rf "${work:?}/$name"
}

echo "1 file and a folder of $copies copies of ring_fifo_demo/queue.cpp, default random" \
  "scripts, default --jobs; $(nproc) cores usable; $rounds rounds"
declare -A total=()
for ((round = 1; round <= rounds; ++round)); do
  for kind in file folder; do
    path=$work/one.cpp
    [[ $kind == file ]] || path=$work/folder
    timed "$kind-sandboxed" "" "$path"
    line="round $round, $kind: sandboxed ${seconds} s"
    total[$kind-sandboxed]=$(awk -v a="${total[$kind-sandboxed]:-0}" -v b="$seconds" 'BEGIN { print a + b }')
    timed "$kind-unsandboxed" none "$path" --unsandboxed
    total[$kind-unsandboxed]=$(awk -v a="${total[$kind-unsandboxed]:-0}" -v b="$seconds" 'BEGIN { print a + b }')
    echo "$line, unsandboxed ${seconds} s"
  done
done
for kind in file folder; do
  awk -v kind="$kind" -v s="${total[$kind-sandboxed]}" -v u="${total[$kind-unsandboxed]}" \
    -v n="$rounds" 'BEGIN { printf "%s, mean of %d: sandboxed %.1f s, unsandboxed %.1f s, %.1f s more\n", kind, n, s / n, u / n, (s - u) / n }'
done
