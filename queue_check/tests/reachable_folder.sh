# shellcheck shell=bash
# Sourced by the checker's script tests. A check as root runs each learner's code as a uid of
# its job's own, which must pass through the folder the check's scratch files are made in.

# reachable_folder [TEMPLATE]: makes a fresh folder as `mktemp -d` does, open for others to
# pass through and read, and prints its path.
reachable_folder() {
  local folder
  folder=$(mktemp -d "$@") && chmod 755 "$folder" && printf '%s\n' "$folder"
}
