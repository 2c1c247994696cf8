#!/usr/bin/env bash
# Gradescope runs this once, as root, when it builds the autograder's image from the zip
# (unpacked in /autograder/source): it installs what the lab needs and builds the lab from
# the project's sources in the zip, so that each submission's run_autograder only checks.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The check, as the bundle was built with it.
lab="" seed="" random=""
# shellcheck source=/dev/null
. "$here/settings.sh"

# The README's Run packages, and the sandbox's that the checker runs each compile and run in.
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends git g++ cmake make bubblewrap libseccomp-dev

# Ubuntu 22.04, Gradescope's default image, has CMake 3.22; the project needs 3.25.
version=$(cmake --version | sed -n '1s/^cmake version \([0-9][0-9.]*\).*/\1/p')
IFS=. read -r major minor _ <<<"$version"
if [[ -z $version ]] || ((major < 3 || (major == 3 && minor < 25))); then
  echo "setup.sh: this image's CMake is ${version:-of no version it says}, and the project" \
    "needs CMake 3.25 or newer. Choose the base image Ubuntu 24.04 (its CMake is 3.28) on" \
    "the assignment's Configure Autograder page, and build the autograder again." >&2
  exit 1
fi

cmake -S "$here/project" -B "$here/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$here/build" --target "$lab" --parallel "$(nproc)"

# A lab that cannot check the program's own queue would fail every submission: it fails the
# image's build instead, where the teacher sees it.
program=${lab%_lab}_demo
"$here/build/lab/$lab" --check-queue "$here/project/$program/queue.cpp" --seed 1 --random 2 \
  >/dev/null
echo "setup.sh: $lab built; each submission is checked with seed $seed and $random random scripts"
