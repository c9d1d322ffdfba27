#!/bin/sh
# Runs a test program in a network namespace of its own with loopback up, so
# that each end-to-end or desktop case can bind 127.0.0.1:800 and port 80
# beside any other. ctest starts every case (and the listing of the cases)
# through it.
exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
