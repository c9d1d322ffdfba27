#!/bin/sh
# Installs what is missing, builds, and runs every test: the suite, the
# Windows build's tests under Wine (scripts/build-windows.sh), then the
# suite under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer (scripts/sanitize.sh), then each fuzzer for a minute on its
# seed corpus (fuzz/run.sh; give it more seconds for a longer run).
set -eu
cd "$(dirname "$0")/.."
started=$(date +%s)
scripts/install-deps.sh
scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
scripts/build-windows.sh
# Wine makes windows only on a display: one virtual X server for all of them.
(cd build-win && xvfb-run -a ctest --output-on-failure)
scripts/sanitize.sh
fuzz/run.sh 180
echo "every test passed in $(( $(date +%s) - started ))s"
