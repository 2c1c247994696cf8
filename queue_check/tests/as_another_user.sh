#!/usr/bin/env bash
# Runs a command with a TMPDIR of its own, as root would never see it fail: as uid and gid
# 65534 (setpriv) where run by root, whom no mode 000 folder stops, else as the user running
# it; fails where the command does, or where anything is left in that TMPDIR. Skipped (77)
# for root where setpriv is not there.
#
# usage: as_another_user.sh COMMAND [ARGUMENT]...
set -u
if [[ $(id -u) -eq 0 ]] && ! command -v setpriv >/dev/null; then
  echo "skipped: root, and no setpriv to run the command as another user"
  exit 77
fi
folder=$(mktemp -d)
trap 'chmod -R u+rwx "$folder"; rm -rf "$folder"' EXIT
drop=()
if [[ $(id -u) -eq 0 ]]; then
  chmod 777 "$folder"
  drop=(setpriv --reuid 65534 --regid 65534 --clear-groups)
fi
TMPDIR=$folder "${drop[@]}" "$@" || exit 1
left=$(ls -A "$folder")
if [[ -n $left ]]; then
  echo "left behind in the temporary folder:"
  echo "$left"
  exit 1
fi
