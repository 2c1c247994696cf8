#!/usr/bin/env bash
# A folder of copies of the program's own queue.cpp, checked while a CPU hog runs on every
# core: every copy agrees, with full marks, whatever the scheduling. A byte of a call seen
# at the wrong step, or a run timed out by the load, fails it.
#
# usage: folder_beside_a_hog.sh LAB QUEUE.cpp COPIES
set -u
# shellcheck source-path=SCRIPTDIR source=reachable_folder.sh
source "${BASH_SOURCE[0]%/*}/reachable_folder.sh"
lab=$1
queue=$2
copies=$3
work=$(reachable_folder "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/beside-a-hog-XXXXXX")
hogs=()
cleanup() {
  ((${#hogs[@]} == 0)) || kill "${hogs[@]}" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for ((copy = 1; copy <= copies; ++copy)); do
  mkdir -p "$work/folder/$copy"
  cp -- "$queue" "$work/folder/$copy/queue.cpp"
done
for ((core = 0; core < $(nproc); ++core)); do
  sh -c 'while :; do :; done' &
  hogs+=($!)
done
"$lab" --check-queue "$work/folder" --seed 1 >"$work/out" 2>"$work/err"
status=$?
full=$(grep -c ': 100.0 of 100.0, 0 of [0-9]* scripts part$' "$work/out")
if [[ $status -ne 0 || $full -ne $copies || -s $work/err ]]; then
  echo "beside a hog on each of $(nproc) cores: status $status, $full of $copies copies in full" >&2
  grep -v ': 100.0 of 100.0, 0 of ' "$work/out" >&2
  cat -- "$work/err" >&2
  exit 1
fi
echo "ok: $copies copies, each 100.0 of 100.0, beside $(nproc) hogs"
