#!/bin/sh
# Installs what is missing, builds, and runs every test: the suite, the
# Windows build's tests under Wine (scripts/build-windows.sh), then the
# suite under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer (scripts/sanitize.sh), then each fuzzer for a minute on its
# seed corpus (fuzz/run.sh; give it more seconds for a longer run).
# A failing suite does not stop the run: every suite runs, and at the end the
# command names each one that failed and exits with 1.
set -eu
cd "$(dirname "$0")/.."
started=$(date +%s)
failed=""

# suite <name> <command> [arguments]: runs one suite and notes its failure.
suite() {
  name=$1
  shift
  echo "==== $name"
  if "$@"; then
    echo "==== $name: passed"
  else
    echo "==== $name: FAILED" >&2
    failed="$failed; $name"
  fi
}

# Each ctest run that fails leaves its list of failed tests: the ones this run
# left are named at the end, where a short log still shows them.
run_marker=$(mktemp)
trap 'rm -f "$run_marker"' EXIT
failed_tests() {
  for folder in build build-win build-asan build-tsan; do
    list="$folder/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$list" ] && [ -n "$(find "$list" -newer "$run_marker")" ]; then sed "s|^|  $folder: |" "$list"; fi
  done
}

scripts/install-deps.sh
suite "linux build" scripts/build.sh
case "$failed" in
  *"linux build"*) ;;  # nothing to run, and the Windows tests need its programs
  *)
    suite "linux suite" sh -c 'cd build && ctest --output-on-failure -j"$(nproc)"'
    suite "windows build" scripts/build-windows.sh
    case "$failed" in
      *"windows build"*) ;;
      # Wine makes windows only on a display: one virtual X server for all of them.
      *) suite "windows suite (Wine)" sh -c 'cd build-win && xvfb-run -a ctest --output-on-failure' ;;
    esac
    ;;
esac
suite "address sanitizer suite" scripts/sanitize.sh address
suite "thread sanitizer suite" scripts/sanitize.sh thread
suite "fuzzers" fuzz/run.sh 180

took=$(( $(date +%s) - started ))
if [ -n "$failed" ]; then
  tests=$(failed_tests)
  [ -z "$tests" ] || printf 'failed tests (number:name):\n%s\n' "$tests" >&2
  echo "FAILED after ${took}s: ${failed#; }" >&2
  exit 1
fi
echo "every test passed in ${took}s"
