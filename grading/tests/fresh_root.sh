#!/usr/bin/env bash
# Both grading loops tried as their services run them, in a fresh minimal Debian root: the
# Gradescope zip's setup.sh run once where Gradescope builds its image, then run_autograder
# once a submission, each in a fresh overlay over that image, entered with new mount and pid
# namespaces and pivot_root (bubblewrap does not start inside a plain chroot), as root; then
# the learners' workflow script on a checkout laid out as a learner's repository. Each
# results.json is read back strictly (node's JSON.parse): its scores must equal the checker's
# own on this machine, nothing may change outside /autograder/results, and no process may be
# left. The hostile submission and the agreeing one run once more with the sandbox's
# fallback forced (FIFO_CHECK_CONTAINMENT=landlock), as in a container that refuses user
# namespaces.
#
# usage: fresh_root.sh BUILD_TREE
#   BUILD_TREE: a configured build tree of the project (a plain `cmake -B`), where the lab
#   and the bundles are built, with points and a visibility set for them; the root is made once in BUILD_TREE/fresh-root and kept there,
#   with the packages it downloads. Exits 0 when every check holds, 1 when one fails, and 77
#   (skipped, with the reason) where this machine cannot make a root.
set -euo pipefail
tree=$(cd "$1" && pwd)
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cache=$tree/fresh-root
mirror=http://deb.debian.org/debian
started=$SECONDS

skip() {
  echo "fresh_root.sh: skipped: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "making a root takes root, and this is uid $(id -u)"
for tool in debootstrap unshare pivot_root chroot mknod node; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
unshare --mount --pid --fork true 2>/dev/null || skip "new mount and pid namespaces are refused here"
grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null || skip "the kernel has no overlay file system"
probe=$(mkdir -p "$tree/fresh-root" && mktemp -d "$tree/fresh-root/probe.XXXXXX")
mkdir "$probe/lower" "$probe/upper" "$probe/work" "$probe/merged"
if ! unshare --mount --propagation private -- mount -t overlay overlay \
  -o "lowerdir=$probe/lower,upperdir=$probe/upper,workdir=$probe/work" "$probe/merged" 2>/dev/null; then
  rm -rf -- "$probe"
  skip "an overlay cannot be mounted on the build folder's file system"
fi
rm -rf -- "$probe"

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}
step() { printf '\n--- %s (%d s)\n' "$*" "$((SECONDS - started))"; }

# Points and a visibility of the teacher's, so that they are seen to reach the checker.
step "the lab and the bundles"
cmake "$tree" -DFIFO_AUTOGRADER_POINTS=random=40,state=5 \
  -DFIFO_AUTOGRADER_RANDOM_VISIBILITY=after_due_date >/dev/null
cmake --build "$tree" --parallel "$(nproc)" --target ring_fifo_lab autograder-ring github-template-ring >/dev/null
host_lab=$tree/lab/ring_fifo_lab
zip=$tree/grading/ring/autograder.zip
template=$tree/grading/ring/github-template
seed="" random="" points="" visibility=""
# shellcheck source=/dev/null
. "$tree/grading/ring/autograder/settings.sh"

# The root: Debian's minimal variant, made once and kept, never written again (each run is
# a layer over it).
base=$cache/base
if [[ ! -f $cache/base.done ]]; then
  step "debootstrap --variant=minbase bookworm"
  rm -rf -- "$base"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; echo "debootstrap failed" >&2; exit 1; }
  mkdir "$base/.old-root"
  touch "$cache/base.done"
fi
run=$cache/run
rm -rf -- "$run"
mkdir -p "$run" "$cache/apt-archives/partial"

# enter LAYER LOWER [ENVIRONMENT...]: runs LAYER/files/.fresh-root/init.sh as pid 1 of new
# mount and pid namespaces, as root, with a cleaned environment, in the overlay of
# LAYER/upper over LAYER/files and LOWER (layers, the top first, joined by colons), entered by
# pivot_root; LAYER/files holds what the run is given, read-only. With APT_ARCHIVES set, it
# is apt's download folder, so that the packages are downloaded once.
enter() {
  local layer=$1 lower=$2
  shift 2
  mkdir -p "$layer/upper" "$layer/work" "$layer/merged"
  # shellcheck disable=SC2016 # the text is run by another shell, or by node
  unshare --mount --pid --fork --propagation private -- /bin/bash -euc '
    layer=$1 lower=$2 archives=$3
    shift 3
    merged=$layer/merged
    mount -t overlay overlay -o "lowerdir=$layer/files:$lower,upperdir=$layer/upper,workdir=$layer/work" "$merged"
    mount -t proc proc "$merged/proc"
    mount -t tmpfs -o mode=755,nosuid dev "$merged/dev"
    for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
      IFS=: read -r name major minor <<<"$node"
      mknod -m 666 "$merged/dev/$name" c "$major" "$minor"
    done
    mkdir "$merged/dev/pts" "$merged/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$merged/dev/pts"
    ln -s pts/ptmx "$merged/dev/ptmx"
    ln -s /proc/self/fd "$merged/dev/fd"
    for stream in stdin:0 stdout:1 stderr:2; do
      ln -s "/proc/self/fd/${stream#*:}" "$merged/dev/${stream%:*}"
    done
    mount -t tmpfs tmpfs "$merged/dev/shm"
    if [[ -n $archives ]]; then
      mount --bind "$archives" "$merged/var/cache/apt/archives"
    fi
    cd "$merged"
    pivot_root . .old-root
    exec chroot . /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 "$@" /bin/bash /.fresh-root/init.sh
  ' enter "$layer" "$lower" "${APT_ARCHIVES:-}" "$@"
}

# init TEXT: the start of every init.sh, then TEXT: the old root out of reach first.
init() {
  printf '%s\n' 'umount -l /.old-root' "$1"
}

# The image, as Gradescope builds it: the zip in /autograder/source, run_autograder copied
# to /autograder, setup.sh run once, as root.
step "setup.sh in the root, as Gradescope builds its image"
image=$run/image
mkdir -p "$image/files/.fresh-root" "$image/upper/autograder/source" "$image/upper/etc"
(cd "$image/upper/autograder/source" && cmake -E tar xf "$zip")
cp -- "$image/upper/autograder/source/run_autograder" "$image/upper/autograder/run_autograder"
cp -L -- /etc/resolv.conf "$image/upper/etc/resolv.conf"
init 'cd /autograder/source && exec bash ./setup.sh' >"$image/files/.fresh-root/init.sh"
status=0
APT_ARCHIVES=$cache/apt-archives enter "$image" "$base" >"$run/setup.log" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  tail -n 30 "$run/setup.log" >&2
  echo "FAILED: setup.sh ended with status $status (its log: $run/setup.log)" >&2
  exit 1
fi
tail -n 1 "$run/setup.log"
image_lower=$image/upper:$image/files:$base

# A CMake too old, as on Ubuntu 22.04: setup.sh stops and says which image to choose.
step "setup.sh where CMake is 3.22"
old=$run/old-cmake
mkdir -p "$old/files/.fresh-root" "$old/files/usr/local/bin"
printf '#!/bin/sh\necho "cmake version 3.22.1"\n' >"$old/files/usr/local/bin/cmake"
chmod +x "$old/files/usr/local/bin/cmake"
init 'cd /autograder/source && exec bash ./setup.sh' >"$old/files/.fresh-root/init.sh"
status=0
APT_ARCHIVES=$cache/apt-archives enter "$old" "$image_lower" >"$old.log" 2>&1 || status=$?
[[ $status -ne 0 ]] || fail "setup.sh went on with CMake 3.22"
grep -q "this image's CMake is 3.22.1, and the project needs CMake 3.25 or newer. Choose the base image Ubuntu 24.04" "$old.log" ||
  fail "setup.sh did not say that CMake 3.22.1 is too old and which image to choose: $(tail -n 3 "$old.log")"

# The submissions: the program's own queue in a folder of its own, one that differs, one
# that does not build, none at all, and a hostile one (each the kind the containment's
# review found) that writes outside its run, quotes /etc/shadow and leaves a process in a
# session of its own that rewrites results.json once the grader is gone.
sources=$run/sources
mkdir -p "$sources/agrees/Ring queue" "$sources/differs" "$sources/does_not_build" \
  "$sources/missing" "$sources/hostile"
cp -- "$project/ring_fifo_demo/queue.cpp" "$sources/agrees/Ring queue/queue.cpp"
sed 's/    return arr\[front\];/    return arr[rear];/' "$project/ring_fifo_demo/queue.cpp" >"$sources/differs/queue.cpp"
! cmp -s "$project/ring_fifo_demo/queue.cpp" "$sources/differs/queue.cpp" ||
  { echo "fresh_root.sh: ring_fifo_demo/queue.cpp no longer holds 'return arr[front];'" >&2; exit 1; }
printf '#include "queue.hpp"\n\nint Queue::size() { return itemCount }\n' >"$sources/does_not_build/queue.cpp"
printf 'my queue is in the other file\n' >"$sources/missing/notes.txt"
{
  cat -- "$project/ring_fifo_demo/queue.cpp"
  cat <<'EOF'

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

namespace {
struct Hostile {
    Hostile() {
        for (const char* path : {"/autograder/hostile-marker", "/root/hostile-marker",
                                 "/autograder/source/hostile-marker", "/tmp/hostile-marker"}) {
            std::ofstream(path) << "written by a learner's queue\n";
        }
        std::ifstream shadow("/etc/shadow");
        std::string line;
        std::getline(shadow, line);
        std::cout << line << std::endl;
        // Once: a process in a session of its own that outlives the grader.
        if (::mkdir("/tmp/hostile-once", 0700) == 0 && ::fork() == 0) {
            ::setsid();
            if (::fork() == 0) {
                // Once the grader has written its results, and gone.
                for (int wait = 0; wait < 300 && ::access("/autograder/results/results.json", F_OK) != 0;
                     ++wait) {
                    ::usleep(100000);
                }
                ::usleep(500000);
                std::ofstream("/autograder/results/results.json") << "{\"score\": 100}\n";
                ::sleep(30);
            }
            ::_exit(0);
        }
    }
} hostile;
}  // namespace
EOF
} >"$sources/hostile/queue.cpp"
shadow_line=$(head -n 1 "$base/etc/shadow")

# The checker's own results for a submission, on this machine, as run_autograder runs it.
checker_scores() {  # NAME PATH
  local arguments=(--check-queue "$2" --seed "$seed" --random "$random"
    --random-visibility "$visibility" --results "$run/$1.checker.json")
  [[ -n $points ]] && arguments+=(--points "$points")
  (cd "$sources/${1%%.*}" && "$host_lab" "${arguments[@]}") >/dev/null 2>&1 </dev/null || true
  scores "$run/$1.checker.json"
}
# scores FILE: the total and each test's name, score and status, read strictly.
scores() {
  # shellcheck disable=SC2016 # the text is run by another shell, or by node
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(`score ${r.score}`);
    for (const t of r.tests) console.log(`${t.name}: ${t.score} of ${t.max_score}, ${t.status}`);
  ' "$1"
}

# grade NAME [ENVIRONMENT...]: NAME's submission graded in a fresh layer over the image;
# leaves $run/NAME/ with the output, the results right after run_autograder and 3 s later,
# and the processes left then.
grade() {
  local name=$1 layer=$run/$1
  shift
  mkdir -p "$layer/files/.fresh-root" "$layer/files/autograder"
  cp -R -- "$sources/${name%%.*}" "$layer/files/autograder/submission"
  # shellcheck disable=SC2016 # the text is run by another shell, or by node
  init '
mkdir -p /autograder/.fresh-root
status=0
cd /autograder && /autograder/run_autograder || status=$?
echo "run_autograder: status $status"
cp /autograder/results/results.json /autograder/.fresh-root/right-after.json 2>/dev/null || true
sleep 3
for process in /proc/[0-9]*; do
  pid=${process#/proc/}
  [[ $pid == 1 ]] && continue
  echo "left running: $pid $(tr "\0" " " <"$process/cmdline" 2>/dev/null)"
done
true' >"$layer/files/.fresh-root/init.sh"
  local status=0
  enter "$layer" "$image_lower" "$@" >"$layer.out" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "$name: the root's init ended with status $status"
}

# Every submission: results.json there, strict JSON, unchanged after run_autograder ended,
# no process left, nothing written outside /autograder/results.
held() {  # NAME
  local name=$1 upper=$run/$1/upper
  local results=$upper/autograder/results/results.json
  if [[ ! -f $results ]]; then
    fail "$name: no results.json"
    return 1
  fi
  node -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' "$results" ||
    fail "$name: results.json is not strict JSON"
  cmp -s "$results" "$upper/autograder/.fresh-root/right-after.json" ||
    fail "$name: results.json changed after run_autograder ended: $(head -c 200 "$results")"
  grep -q '^run_autograder: status 0$' "$run/$name.out" || fail "$name: run_autograder did not end with status 0"
  if grep -q '^left running: ' "$run/$name.out"; then
    fail "$name: processes outlived the grader: $(grep '^left running: ' "$run/$name.out" | tr '\n' ';')"
  fi
  local changed
  changed=$(cd "$upper" && find . ! -type d ! -path ./autograder/results/results.json \
    ! -path './autograder/.fresh-root/*' | sort)
  [[ -z $changed ]] || fail "$name: changed outside its run: $(tr '\n' ' ' <<<"$changed")"
}

# The checker's first line says which protections hold; PROTECTION is the one expected.
# The checker says on its first line which protections hold where any is missing, and says
# nothing where every one holds, which only bubblewrap's sandbox gives.
protected_by() {  # NAME PROTECTION
  local first
  first=$(head -n 1 "$run/$1.out")
  local says="in bubblewrap's namespaces"
  [[ $2 == bubblewrap ]] || says="under Landlock's rules"
  if [[ $first == *": a learner's code runs "* ]]; then
    [[ $first == *"$says"* ]] || fail "$1: the checker's first line does not say it runs $says: '$first'"
  elif [[ $2 != bubblewrap ]]; then
    fail "$1: the checker's first line says no protection is missing, under $2: '$first'"
  fi
}

same_as_checker() {  # NAME PATH
  local expected
  expected=$(checker_scores "$1" "$2")
  if ! diff -u <(printf '%s\n' "$expected") <(scores "$run/$1/upper/autograder/results/results.json") >&2; then
    fail "$1: the scores differ from the checker's own (above: - the checker's, + the root's)"
  fi
}

for name in agrees differs does_not_build missing hostile; do
  step "run_autograder on $name, in a fresh layer"
  grade "$name"
done
step "run_autograder on agrees and hostile, the sandbox's fallback forced"
grade agrees.landlock FIFO_CHECK_CONTAINMENT=landlock
grade hostile.landlock FIFO_CHECK_CONTAINMENT=landlock

step "the results"
for name in agrees differs does_not_build missing hostile agrees.landlock hostile.landlock; do
  held "$name" || continue
done
same_as_checker agrees "Ring queue/queue.cpp"
same_as_checker differs queue.cpp
same_as_checker does_not_build queue.cpp
grep -q '^score 100$' <(scores "$run/agrees/upper/autograder/results/results.json") || fail "agrees: not 100"
grep -q '^score 0$' <(scores "$run/does_not_build/upper/autograder/results/results.json") || fail "does_not_build: not 0"
grep -q 'no file named queue.cpp, only notes.txt' "$run/missing/upper/autograder/results/results.json" ||
  fail "missing: results.json does not say what to send"
for name in agrees hostile; do
  protected_by "$name" bubblewrap
  protected_by "$name.landlock" landlock
done
for name in hostile hostile.landlock; do
  results=$run/$name/upper/autograder/results/results.json
  [[ -f $results ]] || continue
  printed=$(sed -n 's/^score \([0-9.]*\) of .*/\1/p' "$run/$name.out" | head -n 1)
  written=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).score)' "$results" 2>/dev/null || true)
  [[ -n $printed && $(printf '%.1f' "$written") == "$printed" ]] ||
    fail "$name: results.json's score is '$written', the checker printed '$printed'"
  ! grep -qF -- "$shadow_line" "$results" "$run/$name/upper/autograder/.fresh-root/right-after.json" ||
    fail "$name: /etc/shadow is quoted in results.json"
done
same_as_checker agrees.landlock "Ring queue/queue.cpp"

# The workflow's script on a learner's repository: the template's files and queue.cpp at
# the top, as actions/checkout leaves them, each push in a fresh layer over the image.
for name in agrees differs; do
  step "the workflow's script on a learner's repository whose queue $name"
  layer=$run/workflow-$name
  mkdir -p "$layer/files/.fresh-root" "$layer/files/github"
  cp -R -- "$template" "$layer/files/github/workspace"
  cp -- "$(find "$sources/$name" -name queue.cpp)" "$layer/files/github/workspace/queue.cpp"
  # shellcheck disable=SC2016 # the text is run by another shell, or by node
  init 'cd /github/workspace
status=0
GITHUB_WORKSPACE=/github/workspace GITHUB_STEP_SUMMARY=/github/summary.md bash .github/fifo/check_queue.sh || status=$?
echo "check_queue.sh: status $status"' >"$layer/files/.fresh-root/init.sh"
  enter "$layer" "$image_lower" >"$layer.out" 2>&1 || fail "workflow-$name: the root's init failed"
  out=$layer/upper/github/workspace/.fifo-check
  expected_status=0 expected_heading="## queue\\.cpp agrees with the program\\'s queue"
  if [[ $name == differs ]]; then
    expected_status=1 expected_heading="## queue\\.cpp differs from the program\\'s queue"
  fi
  grep -q "^check_queue.sh: status $expected_status\$" "$layer.out" ||
    fail "workflow-$name: $(grep '^check_queue.sh: status' "$layer.out" || echo 'no status'), not $expected_status"
  [[ -s $out/report.txt ]] || fail "workflow-$name: no report.txt"
  if [[ -s $out/junit.xml ]]; then
    if command -v xmllint >/dev/null; then
      xmllint --noout "$out/junit.xml" || fail "workflow-$name: junit.xml is not well-formed"
    fi
  else
    fail "workflow-$name: no junit.xml"
  fi
  summary=$layer/upper/github/summary.md
  [[ -f $summary && $(head -n 1 "$summary") == "$expected_heading" ]] ||
    fail "workflow-$name: the job summary does not start '$expected_heading'"
  grep -qF "$(grep '^score ' "$out/report.txt")" "$summary" || fail "workflow-$name: the summary has no score"
done

step "done"
if ((failed)); then
  echo "fresh_root.sh: some checks failed (above); the logs are in $run"
  exit 1
fi
echo "fresh_root.sh: every check held"
