#!/bin/sh
# Configures and builds into build/ (extra arguments go to cmake). With
# --programs first, only the relay and the sample data server are configured
# and built, which is all scripts/start.sh runs; the tests are left for
# scripts/test.sh, which builds everything.
set -eu
cd "$(dirname "$0")/.."
tests=ON
targets=""
if [ "${1:-}" = "--programs" ]; then
  shift
  tests=OFF
  targets="--target quorvex-lumetra lumetra-sample-server"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_BUILD_TESTS=$tests "$@" >/dev/null
# shellcheck disable=SC2086  # the target list splits into words on purpose
cmake --build build -j"$(nproc)" $targets
