#!/bin/sh
# The program on a display that is not there (no X server behind DISPLAY) can
# make no window: it must end at once with exit code 1, saying why on stderr,
# not listen and answer "wait" for ever. (Exit code 1 alone could also be the
# port's bind error.) $1 is the .exe; Wine's prefix comes from the environment.
set -u
output=$(mktemp)
trap 'rm -f "$output"' EXIT
started=$(date +%s)
DISPLAY=:4095 timeout 120 wine "$1" 2>"$output"
status=$?
took=$(( $(date +%s) - started ))
cat "$output"
echo "exit code $status after ${took}s"
# 124 is timeout's own: the program was still running.
[ "$status" -eq 1 ] && grep -q "^Could not create the program's window: " "$output"
