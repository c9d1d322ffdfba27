#!/bin/sh
# Runs a test program in a network namespace of its own with loopback up, so
# that each end-to-end or desktop case can bind 127.0.0.1:800 and port 80
# beside any other. ctest starts every case (and the listing of the cases)
# through it. Whatever the program leaves running in the namespace when it
# ends (a relay copy of a test that crashed or was ended halfway) is killed
# then: it would hold ctest's output pipe, and ctest would wait for it.
exec unshare -n sh -c '
  ip link set lo up && "$0" "$@"
  status=$?
  namespace=$(readlink /proc/self/ns/net)
  for process in /proc/[0-9]*; do
    pid=${process#/proc/}
    [ "$pid" != $$ ] && [ "$(readlink "$process/ns/net" 2>/dev/null)" = "$namespace" ] && kill -9 "$pid" 2>/dev/null
  done
  exit $status' "$@"
