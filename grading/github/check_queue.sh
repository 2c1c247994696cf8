#!/usr/bin/env bash
# The learners' workflow runs this on each push, from the top of the learner's repository:
# it builds the lab from the project's sources beside it (.github/fifo/project), checks the
# repository's queue.cpp, leaves the report and the JUnit file in .fifo-check/ for the job's
# artifacts, writes the summary on the job's summary page ($GITHUB_STEP_SUMMARY), and exits
# with the checker's status, so that the job fails when the queue differs. Feedback for the
# learner, not a grade.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=grading/find_queue.sh
. "$here/find_queue.sh"
# The check, as the bundle was built with it.
lab="" seed="" random="" points=""
# shellcheck source=/dev/null
. "$here/settings.sh"
repository=${GITHUB_WORKSPACE:-$PWD}
out=$repository/.fifo-check
summary=${GITHUB_STEP_SUMMARY:-/dev/null}
mkdir -p -- "$out"
rm -f -- "$out/report.txt" "$out/junit.xml"

# xml_text TEXT: TEXT with XML's five special characters as entities (each replacement
# quoted: bash 5.2 reads a bare & in one as the text matched).
xml_text() {
  local text=$1
  text=${text//&/'&amp;'}
  text=${text//</'&lt;'}
  text=${text//>/'&gt;'}
  text=${text//\"/'&quot;'}
  text=${text//\'/'&apos;'}
  printf '%s' "$text"
}

# markdown_text TEXT: TEXT with every ASCII punctuation character backslash-escaped, as
# CommonMark allows, so that nothing in a file's name is read as markup.
markdown_text() {
  local text=$1 out="" char i
  for ((i = 0; i < ${#text}; i++)); do
    char=${text:i:1}
    [[ $char == [[:punct:]] ]] && out+="\\"
    out+=$char
  done
  printf '%s' "$out"
}

# fenced FILE: FILE's first 200 lines in a Markdown fence longer than any run of backticks
# in them, so that nothing in the report ends the fence.
fenced() {
  local longest fence
  longest=$(head -n 200 -- "$1" | grep -o '`*' | awk '{ if (length > n) n = length } END { print n + 0 }')
  fence='```'
  while ((${#fence} <= longest)); do fence+='`'; done
  printf '%s text\n' "$fence"
  head -n 200 -- "$1"
  printf '%s\n' "$fence"
  if (($(wc -l <"$1") > 200)); then
    printf '\nThe whole report is in the job'"'"'s artifact queue-check.\n'
  fi
}

if ! find_queue "$repository"; then
  echo "check_queue.sh: $(printable "$repository") could not be listed; this is no fault of queue.cpp" >&2
  exit 4
fi
if [[ -z $queue ]]; then
  printf '%s\n' "$problem" | tee "$out/report.txt"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="1" failures="1">\n  <testsuite name="queue.cpp" tests="1" failures="1">\n    <testcase name="queue.cpp" classname="queue.cpp">\n      <failure message="no queue.cpp">%s</failure>\n    </testcase>\n  </testsuite>\n</testsuites>\n' \
    "$(xml_text "$problem")" >"$out/junit.xml"
  { printf '## queue.cpp not checked\n\n'; fenced "$out/report.txt"; } >>"$summary"
  exit 1
fi

build=$out/build
if ! { cmake -S "$here/project" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" --target "$lab" --parallel "$(nproc)"; } >"$out/build.log" 2>&1; then
  cat -- "$out/build.log"
  echo "check_queue.sh: the lab did not build (above); this is no fault of queue.cpp" | tee "$out/report.txt" >&2
  { printf '## The lab did not build\n\nThe log is in the job'"'"'s output.\n'; } >>"$summary"
  exit 4
fi

checked=$queue
[[ $checked == -* ]] && checked=./$checked
arguments=(--check-queue "$checked" --seed "$seed" --random "$random" --junit "$out/junit.xml")
[[ -n $points ]] && arguments+=(--points "$points")
status=0
(cd "$repository" && exec "$build/lab/$lab" "${arguments[@]}") </dev/null >"$out/report.txt" ||
  status=$?
cat -- "$out/report.txt"
case $status in
  0) heading="$(printable "$queue") agrees with the program's queue" ;;
  1) heading="$(printable "$queue") differs from the program's queue" ;;
  *) heading="$(printable "$queue") could not be checked (status $status)" ;;
esac
{ printf '## %s\n\n' "$(markdown_text "$heading")"; fenced "$out/report.txt"; } >>"$summary"
exit "$status"
