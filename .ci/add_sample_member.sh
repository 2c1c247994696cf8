#!/usr/bin/env bash
# Adds a member to the ring end to end as HACKING.md's "Adding a call to a queue" says, in a
# copy of this checkout's last commit, and nothing more: the edits below touch only the
# files that list names, then one bless draws the saved outputs. It fails if the dev suite
# does not then build and pass, or if bless changed a file that is no saved output. The
# member is `int slotCount() const`: a const member (the playground's allowlist must measure
# it), a query that needs its own sentence, and the name the list gives a member that would
# otherwise be named like a field (`capacity` is the ring's).
#
# usage: .ci/add_sample_member.sh   (the copy is made under TMPDIR, and kept if it fails)
set -euo pipefail
cd "$(dirname "$0")/.."

# The files HACKING's list names, the only ones edited here.
queue_header=ring_fifo_demo/queue.hpp
queue_source=ring_fifo_demo/queue.cpp
calls_table=lab/ring/ring_calls.def
why_sentence=lab/ring/ring_explanation.cpp
queue_tests=ring_fifo_demo/tests/queue_test.cpp
run_tests=lab/tests/run_test.cpp
measured_tests=measured_lines/tests/ring_measured_test.cpp
wasm_measured_tests=measured_lines/wasm/tests/measured.test.mjs
listed=("$queue_header" "$queue_source" "$calls_table" "$why_sentence" "$queue_tests" "$run_tests"
  "$measured_tests" "$wasm_measured_tests")
# What bless may draw again: the saved outputs, as the tests marked by fifo_saved_outputs and
# the docs target hold them.
saved_outputs=(README.md 'docs/pictures/*' 'lab/tests/cases/*' 'queue_check/tests/cases/*'
  'measured_lines/tests/tables/*.expected')

copy=$(mktemp -d "${TMPDIR:-/tmp}/add_sample_member.XXXXXX")
# Searchable by all: the checker's tests run learners' code as other uids, from the build
# folder inside it.
chmod 755 "$copy"
git archive HEAD | tar -x -C "$copy"
cd "$copy"
git init -q
git add -A
git -c user.name=check -c user.email=check@localhost commit -qm "the checkout's last commit"
failed() { echo "add_sample_member.sh: $* (the copy is kept in $copy)" >&2; exit 1; }

# insert FILE before|after ANCHOR TEXT: TEXT as lines just before or after the first line
# that holds ANCHOR, a file of the list alone.
insert() {
  local file=$1 where=$2 anchor=$3 text=$4 name
  for name in "${listed[@]}"; do [[ $name == "$file" ]] && break; done
  [[ $name == "$file" ]] || failed "$file is not in HACKING's list"
  ANCHOR=$anchor TEXT=$text WHERE=$where awk '
    !done && index($0, ENVIRON["ANCHOR"]) {
      if (ENVIRON["WHERE"] == "before") print ENVIRON["TEXT"]
      print
      if (ENVIRON["WHERE"] == "after") print ENVIRON["TEXT"]
      done = 1
      next
    }
    { print }
    END { exit !done }' "$file" >"$file.new" || failed "$file holds no '$anchor'"
  mv -- "$file.new" "$file"
}
# replace FILE OLD NEW: OLD, on the first line that holds it, as NEW.
replace() {
  local file=$1 old=$2 new=$3
  insert "$file" after "$old" "$(grep -m1 -F -- "$old" "$file" | OLD=$old NEW=$new awk '{
    at = index($0, ENVIRON["OLD"])
    print substr($0, 1, at - 1) ENVIRON["NEW"] substr($0, at + length(ENVIRON["OLD"]))
  }')"
  OLD=$old awk '!done && index($0, ENVIRON["OLD"]) { done = 1; next } { print }' "$file" >"$file.new"
  mv -- "$file.new" "$file"
}

# 1. queue.hpp and queue.cpp: the member, with its one-sentence contract.
insert "$queue_header" after '[[nodiscard]] bool isFull();' '
    // Returns the number of slots, fixed when the queue is built; 0 for a queue of none.
    [[nodiscard]] int slotCount() const;'
insert "$queue_source" after 'bool Queue::isFull() {' '
int Queue::slotCount() const { return capacity; }'

# 2. the member's own tests.
insert "$queue_tests" before 'TEST_F(QueueTest, NegativeCapacityThrowsBadArrayNewLength) {' 'TEST_F(QueueTest, SlotCountIsTheCapacityWhateverTheQueueHoldsAndWritesNothing) {
    for (const int capacity : {0, 1, 3}) {
        SCOPED_TRACE(capacity);
        Queue queue(capacity);
        int counted = -1;
        EXPECT_EQ(traceOf([&] { counted = queue.slotCount(); }), "");
        EXPECT_EQ(counted, capacity);
        static_cast<void>(traceOf([&] {
            for (int value = 0; value < capacity; ++value) {
                queue.enqueue(value);
            }
        }));
        EXPECT_EQ(queue.slotCount(), capacity);
    }
}
'
insert "$measured_tests" after 'void askSize(std::optional<Queue>& queue)' 'void askSlotCount(std::optional<Queue>& queue) { static_cast<void>(queue->slotCount()); }'
insert "$measured_tests" after 'Case{"size", 2, 1, askSize, {size}},' '                    Case{"slotCount", 2, 1, askSlotCount, {{"int Queue::slotCount() const", {}}}},'
insert "$wasm_measured_tests" after 'call: ["size"], returns: 1, ran: ["int Queue::size() {"] },' '  { program: "ring", name: "slotCount reads the capacity", before: [["make", 3]],
    call: ["slotCount"], returns: 3, ran: ["int Queue::slotCount() const {"] },'

# 3. the row in the table, its sentence, and the run tests' cases.
insert "$calls_table" after 'FIFO_RING_CALL(isFull,' 'FIFO_RING_CALL(slotCount, NoValue, Int, 1, false, 0, "", queue.slotCount())'
insert "$why_sentence" before '    case RingMember::isEmpty: {' '    case RingMember::slotCount:
        return "slotCount returns capacity, " + step.returned + ", and changes nothing";'
replace "$run_tests" '"isEmpty() or isFull(), found' '"isEmpty(), isFull() or slotCount(), found'
insert "$run_tests" before '        ReasonCase{"QueriesChangeNothing",' '        ReasonCase{"SlotCountGivesTheCapacity",
                   "Queue queue(3);\nqueue.slotCount();\n",
                   {"2 slotCount returns capacity, 3, and changes nothing | "}},'

mapfile -t edited < <(git diff --name-only)
for file in "${listed[@]}"; do
  git diff --quiet -- "$file" && failed "$file was not edited"
done

# 4. one bless, then the dev suite.
cmake --preset dev >configure.log 2>&1 || { cat configure.log; failed "configure failed"; }
cmake --build --preset dev --target bless >bless.log 2>&1 || { tail -50 bless.log; failed "bless failed"; }
mapfile -t changed < <(git diff --name-only; git ls-files --others --exclude-standard -- ':!*.log' ':!build/')
for file in "${changed[@]}"; do
  [[ " ${edited[*]} " == *" $file "* ]] && continue
  saved=0
  for pattern in "${saved_outputs[@]}"; do
    # shellcheck disable=SC2053 # the pattern is a glob
    [[ $file == $pattern ]] && saved=1
  done
  ((saved)) || failed "bless changed $file, which is no saved output"
done
[[ ! -d grading/tests ]] || npm ci --prefix grading/tests --no-audit --no-fund --prefer-offline >npm.log 2>&1 ||
  { cat npm.log; failed "npm ci --prefix grading/tests failed"; }
cmake --build --preset dev >build.log 2>&1 || { grep -E 'error|FAILED' build.log | head -40; failed "the dev build failed"; }
ctest --preset dev -j "$(nproc)" >ctest.log 2>&1 || { grep -E 'Failed|\*\*\*' ctest.log | head -40; failed "the dev suite failed"; }
grep -F "tests passed" ctest.log
echo "slotCount() added to the ring along HACKING's list: ${#edited[@]} files edited, $((${#changed[@]} - ${#edited[@]})) drawn again by bless, the dev suite passes"
cd /
rm -rf -- "$copy"
