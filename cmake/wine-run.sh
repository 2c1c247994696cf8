#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own, leaving the program's standard
# streams and exit status as they are.
#
# usage: wine-run.sh WINE PREFIX PROGRAM [ARG...]
#
# Wine's first start in a new prefix takes seconds and reports on standard error that it
# created the prefix. That start is made here once, under a lock (tests run in parallel), with
# its output kept in PREFIX.log, so that no program's output ever carries it.
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: wine-run.sh WINE PREFIX PROGRAM [ARG...]" >&2; exit 2; }
wine=$1
export WINEPREFIX=$2
shift 2

export WINEDEBUG=-all          # no diagnostics of Wine's own on standard error
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser engine

mkdir -p -- "$(dirname -- "$WINEPREFIX")"
(
  flock 9
  if [[ ! -d $WINEPREFIX ]]; then
    "$wine" wineboot --init >"$WINEPREFIX.log" 2>&1 ||
      { cat -- "$WINEPREFIX.log" >&2; rm -rf -- "$WINEPREFIX"; exit 1; }
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine" "$@"
