#!/bin/sh
# Runs the end-to-end suite (the command in "$@") against the Windows program
# under Wine, from inside the private network namespace ctest starts it in
# (unshare -n). Wine's sockets live in the wineserver, so this namespace gets
# a wineserver of its own, and a display of its own for the program's windows.
# WINEPREFIX must name a prefix no wineserver outside the namespace serves.
set -eu
ip link set lo up
prefix_script="$(dirname "$0")/../wine_prefix.sh"
exec xvfb-run -a sh -c '
  # Started before the tests, the wineserver and Wine'"'"'s services spare
  # each start of the program seconds of waiting for them.
  sh "$0" -p
  status=0
  "$@" || status=$?
  wineserver -k
  exit $status' "$prefix_script" "$@"
