#!/usr/bin/env bash
# Runs the report tests (listing them too, as ctest does) with a temporary folder of their
# own, and fails if anything is left in it: a scratch file a test made and did not remove.
# leaves_nothing.sh <report test>
set -u
# shellcheck source-path=SCRIPTDIR source=reachable_folder.sh
source "${BASH_SOURCE[0]%/*}/reachable_folder.sh"
folder=$(reachable_folder "${TMPDIR:-/tmp}/leaves_nothing.XXXXXX")
trap 'rm -rf "$folder"' EXIT
TEST_TMPDIR=$folder TMPDIR=$folder "$1" --gtest_list_tests >/dev/null || exit 1
TEST_TMPDIR=$folder TMPDIR=$folder "$1" --gtest_brief=1 >/dev/null || { echo "the tests failed"; exit 1; }
left=$(ls -A "$folder")
if [ -n "$left" ]; then
  echo "left behind in the temporary folder:"
  echo "$left"
  exit 1
fi
