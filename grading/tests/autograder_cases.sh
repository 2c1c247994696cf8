#!/usr/bin/env bash
# Runs the autograder zip's run_autograder as Gradescope runs it, once a submission, in a
# scratch root laid out as Gradescope's (/autograder/source holding the zip's contents,
# /autograder/submission, /autograder/results), with the lab of this build tree in place of
# the one setup.sh builds. Each results.json must read as strict JSON (node's JSON.parse)
# and equal, byte for byte, what is expected: for a file that is checked, what the checker
# itself writes for that file; for a submission with nothing to check, the words below.
#
# The zip itself must hold setup.sh and run_autograder at its top, runnable, the project's
# CMakeLists.txt, and setup.sh must install every package of the README's Run section.
#
# usage: autograder_cases.sh ZIP LAB OWN_QUEUE FAULTY_QUEUE NODE README
#        (scratch files under TEST_TMPDIR)
set -euo pipefail
zip=$1 host_lab=$2 own=$3 faulty=$4 node=$5 readme=$6
work=$(mktemp -d "${TEST_TMPDIR:?}/autograder_cases.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/source"
(cd "$work/source" && cmake -E tar xf "$zip")
lab_name=$(sed -n "s/^lab='\(.*\)'$/\1/p" "$work/source/settings.sh")
mkdir -p "$work/source/build/lab"
ln -s "$host_lab" "$work/source/build/lab/$lab_name"
# A teacher's settings in place of the build tree's, so that each is seen to reach the
# checker, and few random scripts, so that the cases run quickly.
sed -i "s/^random=.*/random='12'/; s/^points=.*/points='random=40,state=5,flush=5'/; s/^visibility=.*/visibility='after_due_date'/" \
  "$work/source/settings.sh"
seed="" random="" points="" visibility=""
# shellcheck source=/dev/null
. "$work/source/settings.sh"
broken=$work/broken.cpp
printf '#include "queue.hpp"\n\nint Queue::size() { return itemCount }\n' >"$broken"

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

for script in setup.sh run_autograder; do
  [[ -f $work/source/$script && -x $work/source/$script ]] || fail "the zip holds no runnable $script at its top"
done
[[ -f $work/source/project/CMakeLists.txt ]] || fail "the zip holds no project/CMakeLists.txt"
run_line=$(awk '/^## Run$/ { run = 1 } run && /^apt-get install -y / { print; exit }' "$readme")
[[ -n $run_line ]] || fail "README.md's Run section has no apt-get install line"
installs=$(grep -m1 '^apt-get install -y ' "$work/source/setup.sh" || true)
for package in ${run_line#apt-get install -y }; do
  [[ " ${installs#apt-get install -y } " == *" $package "* ]] ||
    fail "setup.sh does not install $package, which README.md's Run section does"
done

# submit NAME PATH=SOURCE...: a fresh submission of these files (SOURCE "" for an empty
# file), graded; the results are left in $work/NAME.json and the output in $work/NAME.out.
submit() {
  local name=$1 entry path from
  shift
  rm -rf -- "$work/submission" "$work/results"
  mkdir -p "$work/submission" "$work/results"
  for entry in "$@"; do
    path=${entry%%=*}
    from=${entry#*=}
    mkdir -p -- "$(dirname -- "$work/submission/$path")"
    if [[ -n $from ]]; then cp -- "$from" "$work/submission/$path"; else : >"$work/submission/$path"; fi
  done
  local status=0
  FIFO_AUTOGRADER_ROOT=$work "$work/source/run_autograder" >"$work/$name.out" 2>&1 </dev/null || status=$?
  [[ $status -eq 0 ]] || fail "$name: run_autograder ended with status $status"
  if [[ ! -f $work/results/results.json ]]; then
    fail "$name: no results.json"
    : >"$work/$name.json"
    return
  fi
  cp -- "$work/results/results.json" "$work/$name.json"
  "$node" -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' "$work/$name.json" ||
    fail "$name: results.json is not strict JSON"
  local left
  left=$(find "$work/results" -mindepth 1 ! -name results.json)
  [[ -z $left ]] || fail "$name: left in results/: $left"
}

# The checker's own results.json for PATH in the last submission, as run_autograder runs it.
checker_results() {
  local arguments=(--check-queue "$1" --seed "$seed" --random "$random"
    --random-visibility "$visibility" --results "$work/checker.json")
  [[ -n $points ]] && arguments+=(--points "$points")
  (cd "$work/submission" && "$host_lab" "${arguments[@]}") >/dev/null 2>&1 </dev/null || true
  cat -- "$work/checker.json"
}

expect_checker() {  # NAME PATH: NAME's results equal the checker's for PATH
  if ! diff -u <(checker_results "$2") "$work/$1.json" >&2; then
    fail "$1: results.json differs from the checker's own (above: - the checker's, + run_autograder's)"
  fi
}

expect_text() {  # NAME SCORE TEXT: NAME's results are 0 points with TEXT (SCORE "" for no grade)
  local expected
  if [[ -n $2 ]]; then
    expected=$(printf '{\n  "score": %s,\n  "output": "%s",\n  "output_format": "text",\n  "tests": []\n}' "$2" "$3")
  else
    expected=$(printf '{\n  "output": "%s",\n  "output_format": "text",\n  "tests": []\n}' "$3")
  fi
  if ! diff -u <(printf '%s\n' "$expected") "$work/$1.json" >&2; then
    fail "$1: results.json is not as expected (above: - expected, + written)"
  fi
}

# The points given reach the checker: the random scripts are worth 40, not 30.
# shellcheck disable=SC2016 # the text is node's
points_of() {  # NAME TEST
  "$node" -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const t = r.tests.find((test) => test.name === process.argv[2]);
    console.log(t ? `${t.max_score} ${t.visibility}` : "none")' "$work/$1.json" "$2"
}

score_of() { "$node" -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).score)' "$work/$1.json"; }

# A queue that agrees, uploaded in a folder of its own, and one that differs.
submit agrees "my work/src/queue.cpp=$own" "my work/README.md="
expect_checker agrees "my work/src/queue.cpp"
[[ $(score_of agrees) == 105 ]] || fail "agrees: score $(score_of agrees), not 105"
[[ $(points_of agrees "random scripts") == "40 after_due_date" ]] ||
  fail "agrees: the random scripts are $(points_of agrees "random scripts"), not '40 after_due_date'"
# A repository uploaded whole: its .git, and the grader's copy of the project in .github, hold
# no learner's file.
submit repository "queue.cpp=$own" ".git/objects/queue.cpp=" ".github/fifo/project/ring_fifo_demo/queue.cpp=$faulty"
expect_checker repository queue.cpp
submit differs "queue.cpp=$faulty"
expect_checker differs queue.cpp
score=$(score_of differs)
[[ $score != 100 && $score != 0 ]] || fail "differs: score $score"
# A file that does not build: 0, with the compiler's message, as the checker writes it.
submit does_not_build "queue.cpp=$broken"
expect_checker does_not_build queue.cpp
[[ $(score_of does_not_build) == 0 ]] || fail "does_not_build: score $(score_of does_not_build)"
grep -q 'expected' "$work/does_not_build.json" || fail "does_not_build: no compiler message"

# Nothing to check: the learner is told what to send again.
submit missing "notes.txt=" "src/main.h="
expect_text missing 0 'Your submission holds no file named queue.cpp, only notes.txt, src/main.h.\nSubmit your queue.cpp.'
submit empty
expect_text empty 0 'Your submission is empty: it holds no file named queue.cpp. Submit your queue.cpp.'
submit misnamed "Queue.cpp=$own" "notes.txt="
expect_text misnamed 0 'Your submission holds no file named queue.cpp, but it holds Queue.cpp.\nIf that is your queue, name it queue.cpp exactly (the name is case-sensitive) and submit it again.'
submit misnamed_hostile $'src/\e[31m"queue"\\ (1).cpp='"$own"
expect_text misnamed_hostile 0 'Your submission holds no file named queue.cpp, but it holds src/\\x1B[31m\"queue\"\\\\ (1).cpp.\nIf that is your queue, name it queue.cpp exactly (the name is case-sensitive) and submit it again.'
submit two "a/queue.cpp=$own" "b/queue.cpp=$faulty"
expect_text two 0 'Your submission holds 2 files named queue.cpp: a/queue.cpp, b/queue.cpp.\nSubmit one queue.cpp, and nothing else by that name.'
eleven=()
for index in 01 02 03 04 05 06 07 08 09 10 11 12; do eleven+=("notes$index.txt="); done
submit many "${eleven[@]}"
expect_text many 0 'Your submission holds no file named queue.cpp, only notes01.txt, notes02.txt, notes03.txt, notes04.txt, notes05.txt, notes06.txt, notes07.txt, notes08.txt, notes09.txt, notes10.txt, and 2 more.\nSubmit your queue.cpp.'

# A submission folder that cannot be listed is no grade either, never an empty submission.
rm -rf -- "$work/submission" "$work/results"
mkdir -p "$work/results"
FIFO_AUTOGRADER_ROOT=$work "$work/source/run_autograder" >"$work/unlisted.out" 2>&1 </dev/null ||
  fail "unlisted: run_autograder ended with status $?"
cp -- "$work/results/results.json" "$work/unlisted.json" 2>/dev/null || : >"$work/unlisted.json"
expect_text unlisted "" "The autograder could not grade this submission, and this is no grade: the submission's folder, $work/submission, could not be listed.\nA regrade is needed."

# The checker's own failures are no grade: a lab that setup.sh never built, one that ends
# without a result.
rm "$work/source/build/lab/$lab_name"
submit not_set_up "queue.cpp=$own"
expect_text not_set_up "" "The autograder could not grade this submission, and this is no grade: the lab was not built (setup.sh did not finish): $work/source/build/lab/$lab_name is missing.\nA regrade is needed."
printf '#!/bin/sh\nexit 2\n' >"$work/source/build/lab/$lab_name"
chmod +x "$work/source/build/lab/$lab_name"
submit checker_refused "queue.cpp=$own"
expect_text checker_refused "" 'The autograder could not grade this submission, and this is no grade: the checker ended with status 2.\nA regrade is needed.'

if ((failed)); then
  exit 1
fi
echo "every submission's results.json as expected"
