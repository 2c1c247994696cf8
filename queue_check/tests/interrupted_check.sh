#!/usr/bin/env bash
# A check stopped by SIGINT, SIGTERM or SIGHUP ends by that signal at once (within a second,
# though the call it waits on has ten), with none of its children left running and none of
# its scratch folders left behind. One killed by SIGKILL cannot clean up: its children die
# with it, and the next check removes the scratch folder it left.
#
# usage: interrupted_check.sh LAB QUEUE [ARGUMENT]...   (QUEUE, a queue.cpp or a folder of
#        them, never returns from a call; the arguments go to the check after the rest)
set -u
# shellcheck source-path=SCRIPTDIR source=reachable_folder.sh
source "${BASH_SOURCE[0]%/*}/reachable_folder.sh"
# Job control, so that a job in the background takes SIGINT as a terminal's would give it.
set -m
count=0
lab=$1
queue=$2
shift 2
# Each signal twice: while the learner's file is compiled, and while it runs.
for signal in INT TERM HUP INT TERM HUP; do
  case $((count++)) in [0-2]) delay=0.3 ;; *) delay=1.5 ;; esac
  scratch=$(reachable_folder "${TMPDIR:-/tmp}/interrupted_check.XXXXXX")
  TMPDIR=$scratch "$lab" --check-queue "$queue" --seed 1 --time-limit 10 "$@" > /dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  sent=$(date +%s%N)
  kill -"$signal" "$pid"
  wait "$pid"
  status=$?
  took=$((($(date +%s%N) - sent) / 1000000))
  left=$(find "$scratch" -mindepth 1 | wc -l)
  running=$(pgrep -f "$scratch/" | wc -l)
  rm -rf "$scratch"
  expected=$((128 + $(kill -l "$signal")))
  if [[ $status -ne $expected || $left -ne 0 || $running -ne 0 || $took -gt 1000 ]]; then
    echo "SIG$signal after $delay s: status $status (expected $expected) after $took ms," \
      "$left files and $running processes left" >&2
    exit 1
  fi
done

# SIGKILL, while the learner's queue runs; then a check of nothing but the scenes.
scratch=$(reachable_folder "${TMPDIR:-/tmp}/interrupted_check.XXXXXX")
TMPDIR=$scratch "$lab" --check-queue "$queue" --seed 1 --time-limit 10 "$@" > /dev/null 2>&1 &
pid=$!
sleep 1.5
kill -KILL "$pid"
wait "$pid"
killed=$(find "$scratch" -mindepth 1 -maxdepth 1 -name 'fifo-check-*' | wc -l)
# Each of its jobs dies with it, and each job's children with the job, as the kernel gets
# round to each: on a loaded machine that takes a moment.
for _ in $(seq 50); do
  running=$(pgrep -f "$scratch/" | wc -l)
  [[ $running -eq 0 ]] && break
  sleep 0.1
done
# A folder of a check still running, this script's own pid, is not the next check's to remove.
mkdir "$scratch/fifo-check-$$-living"
TMPDIR=$scratch "$lab" --check-queue "$queue" --seed 1 --random 0 --time-limit 1 "$@" \
  > /dev/null 2>&1
left=$(find "$scratch" -mindepth 1 | wc -l)
living=$(find "$scratch" -mindepth 1 -maxdepth 1 -name "fifo-check-$$-living" | wc -l)
[[ $left -eq 1 ]] || find "$scratch" -mindepth 1 -printf '  left: %P (uid %U, mode %m)\n' >&2
rm -rf "$scratch"
if [[ $killed -eq 0 || $running -ne 0 || $left -ne 1 || $living -ne 1 ]]; then
  echo "SIGKILL: $killed scratch folders after it (expected some), $running processes left," \
    "$left files left after the next check (expected the living check's folder alone)" >&2
  exit 1
fi
