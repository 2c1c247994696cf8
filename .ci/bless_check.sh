#!/usr/bin/env bash
# Holds the bless target to what it says: on a clean checkout it changes nothing; each kind
# of saved output, changed by hand, it draws back as the code gives it; and a demonstration's
# transcript, saved by hand, it never rewrites (it stops, naming it, where the code disagrees).
#
# usage: .ci/bless_check.sh BUILD_FOLDER   (a built tree of this checkout, such as build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."

# One saved output of each kind, as the tests that hold them name them: a lab's case, a
# checker's case, a folder the checker's hostile runs write, the measured lines' table of a
# listing, a README section, the README's checked summary and a picture, a GoogleTest test's
# file; and a transcript saved by hand.
lab_case=lab/tests/cases/overflow_as_text.stdout
check_case=queue_check/tests/cases/a_seed_that_is_no_number.stderr
hostile_case=queue_check/tests/cases/a_checker_killed_by_a_file/results/summary.csv
table_case=measured_lines/tests/tables/rules_table.expected
readme=README.md
picture=docs/pictures/ring_fifo_demo-wrap.svg
gtest_case=queue_check/tests/cases/learners/IndicesResetWhenEmpty.txt
transcript=ring_fifo_demo/tests/expected_transcript.txt

[[ $# -eq 1 && -d $1 ]] || { echo "usage: .ci/bless_check.sh BUILD_FOLDER" >&2; exit 2; }
build=$1
if [[ -n $(git status --porcelain) ]]; then
  echo "bless_check.sh: the checkout has changes; it runs on a clean one" >&2
  exit 2
fi
# The checkout was clean: whatever happens, it is left so.
trap 'git checkout -q -- .' EXIT

bless() { cmake --build "$build" --target bless >"$build/bless_check.log" 2>&1; }
changed() { git status --porcelain; }

bless || { cat -- "$build/bless_check.log"; echo "bless failed on a clean checkout" >&2; exit 1; }
if [[ -n $(changed) ]]; then
  git status --short >&2
  git diff >&2
  echo "bless changed the clean checkout above: a saved output is not what the code draws" >&2
  exit 1
fi

printf 'a line the code never wrote\n' >>"$lab_case"
printf 'another message\n' >"$check_case"
printf 'x,0\n' >>"$hostile_case"
printf '// a rule never made\n' >>"$table_case"
printf '<!-- a comment -->\n' >>"$picture"
printf 'score: 1\n' >>"$gtest_case"
sed -i 's/and slot \\\[2\\\] takes 3 |/and slot \\[2\\] takes 30 |/' "$readme"
for file in "$lab_case" "$check_case" "$hostile_case" "$table_case" "$picture" "$gtest_case" "$readme"; do
  git diff --quiet -- "$file" && { echo "bless_check.sh: $file was not changed" >&2; exit 1; }
done
# The README's checked summary, apart from its generated sections: its score line.
readme_before=$(git diff --numstat -- "$readme")
sed -i '/^<!-- checked: /,/^```$/ s/^score .* of 100\.0$/score 1.0 of 100.0/' "$readme"
[[ $(git diff --numstat -- "$readme") != "$readme_before" ]] ||
  { echo "bless_check.sh: the checked summary in $readme was not changed" >&2; exit 1; }
bless || { cat -- "$build/bless_check.log"; echo "bless failed on saved outputs changed by hand" >&2; exit 1; }
if [[ -n $(changed) ]]; then
  git status --short >&2
  echo "bless left the saved outputs above as they were changed, not as the code draws them" >&2
  exit 1
fi

sed -i 's/^Inserting 4$/Inserting 40/' "$transcript"
git diff --quiet -- "$transcript" && { echo "bless_check.sh: $transcript was not changed" >&2; exit 1; }
if bless; then
  echo "bless passed beside a transcript that the code does not write" >&2
  exit 1
fi
grep -qF "$transcript" "$build/bless_check.log" || {
  cat -- "$build/bless_check.log"
  echo "bless did not name $transcript" >&2
  exit 1
}
if [[ $(changed) != " M $transcript" ]]; then
  git status --short >&2
  echo "bless rewrote more than nothing beside the changed transcript (above)" >&2
  exit 1
fi
git checkout -q -- "$transcript"
echo "bless changes nothing on a clean checkout, draws each kind of saved output back, and leaves a transcript saved by hand alone"
