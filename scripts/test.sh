#!/bin/sh
# Installs what is missing, builds, and runs every test: the Linux suite (the
# Windows program building beside it), the Windows build's tests under Wine
# (the suites under AddressSanitizer with UndefinedBehaviorSanitizer and
# under ThreadSanitizer building and running beside them, scripts/sanitize.sh),
# then every load test alone, then the three fuzzers for a minute each on
# their seed corpora (fuzz/run.sh; give it more seconds for a longer run).
# Everything compiles through ccache. Each phase says how long it took.
# A failing suite does not stop the run: every suite runs, and at the end the
# command names each one that failed and exits with 1.
#   scripts/test.sh --quick [--e2e]   the quick loop (README: Working on it)
set -eu
cd "$(dirname "$0")/.."
started=$(date +%s)
failed=""

# The quick loop: rebuilds what changed in build/ and runs the Linux unit and
# wire tests (with --e2e the end-to-end cases too, the long load tests left
# out). Nothing is installed; the first build comes from this command without
# --quick, or from scripts/build.sh.
if [ "${1:-}" = "--quick" ]; then
  labels='^(unit|wire)$'
  if [ "${2:-}" = "--e2e" ]; then labels='^(unit|wire|e2e)$'; fi
  scripts/build.sh
  status=0
  (cd build && ctest -L "$labels" -LE '^load$' -j"$(nproc)" --output-on-failure) || status=1
  echo "quick loop ($labels): $([ $status = 0 ] && echo passed || echo FAILED) in $(( $(date +%s) - started ))s"
  exit $status
fi

# suite <name> <command> [arguments]: runs one suite, says how long it took
# and notes its failure.
suite() {
  name=$1
  shift
  echo "==== $name"
  phase_started=$(date +%s)
  if "$@"; then
    echo "==== $name: passed in $(( $(date +%s) - phase_started )) s"
  else
    echo "==== $name: FAILED in $(( $(date +%s) - phase_started )) s" >&2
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

# beside <name> <command> [arguments]: starts a suite in the background, its
# output kept until joined; joined says how it went.
beside() {
  beside_name=$1
  shift
  beside_log=$(mktemp)
  echo "==== $beside_name (beside what follows)"
  beside_started=$(date +%s)
  "$@" >"$beside_log" 2>&1 &
  beside_pid=$!
}
joined() {
  if wait "$beside_pid"; then
    echo "==== $beside_name: passed in $(( $(date +%s) - beside_started )) s"
  else
    # What failed, then how it ended.
    grep -E '^== |\*\*\*(Failed|Timeout|Exception)|\[  FAILED  \]|Failure$|error:' "$beside_log" | tail -n 100
    tail -n 30 "$beside_log"
    echo "==== $beside_name: FAILED in $(( $(date +%s) - beside_started )) s" >&2
    failed="$failed; $beside_name"
  fi
  rm -f "$beside_log"
}

scripts/install-deps.sh
sanitizers_run=no
suite "linux build" scripts/build.sh
case "$failed" in
  *"linux build"*) ;;  # nothing to run, and the Windows tests need its programs
  *)
    # The Linux suite beside the Windows build, then its load tests alone.
    beside "windows build" scripts/build-windows.sh
    suite "linux suite" sh -c 'cd build && ctest --output-on-failure -j"$(nproc)" -LE "^load$"'
    joined
    suite "linux load tests" sh -c 'cd build && ctest --output-on-failure -L "^load$"'
    case "$failed" in
      *"windows build"*) ;;
      *)
        # The Wine suite waits more than it computes: the suites under the
        # sanitizers build and run beside it. Every load test (label load)
        # then has the machine to itself, one suite after another. The Wine
        # suite's programs run one at a time, under one wineserver. Wine
        # makes windows only on a display: one virtual X server for each run.
        beside "sanitizer builds and suites" scripts/sanitize.sh "address thread" --all -LE "^load$"
        suite "windows suite (Wine)" sh -c 'cd build-win && xvfb-run -a ctest --output-on-failure -LE "^load$"'
        # The sanitizer suites take longer than the Wine suite: the fuzzers
        # are built meanwhile, off the path that bounds the run.
        suite "fuzzer build" fuzz/run.sh --build
        joined
        sanitizers_run=yes
        # The chaos run for 20 s under each sanitizer (a minute on the plain build).
        suite "address sanitizer load tests" env LUMETRA_CHAOS_SECONDS=20 scripts/sanitize.sh address --tests -L "^load$"
        suite "thread sanitizer load tests" env LUMETRA_CHAOS_SECONDS=20 scripts/sanitize.sh thread --tests -L "^load$"
        suite "windows load test (Wine)" sh -c 'cd build-win && xvfb-run -a ctest --output-on-failure -L "^load$"'
        ;;
    esac
    ;;
esac
# Where the Linux or Windows build failed, the sanitizer suites run here, whole.
if [ "$sanitizers_run" != yes ]; then
  suite "address sanitizer suite" scripts/sanitize.sh address
  suite "thread sanitizer suite" scripts/sanitize.sh thread
fi
suite "fuzzers" fuzz/run.sh 180

took=$(( $(date +%s) - started ))
if [ -n "$failed" ]; then
  tests=$(failed_tests)
  [ -z "$tests" ] || printf 'failed tests (number:name):\n%s\n' "$tests" >&2
  echo "FAILED after ${took}s: ${failed#; }" >&2
  exit 1
fi
echo "every test passed in ${took}s"
