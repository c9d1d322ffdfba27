#!/bin/sh
# The program on a display that is not there (no X server behind DISPLAY) can
# make no window: it must end at once with exit code 1, not listen and answer
# "wait" for ever. $1 is the .exe; Wine's prefix comes from the environment.
set -u
started=$(date +%s)
DISPLAY=:4095 timeout 120 wine "$1"
status=$?
took=$(( $(date +%s) - started ))
echo "exit code $status after ${took}s"
# 124 is timeout's own: the program was still running.
[ "$status" -eq 1 ]
