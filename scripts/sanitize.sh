#!/bin/sh
# Builds every test and the program under AddressSanitizer with
# UndefinedBehaviorSanitizer (build-asan/) and under ThreadSanitizer
# (build-tsan/), and runs each suite. Sanitizer reports, also those of the
# relay copies the end-to-end tests start, go to <build>/sanitizer-reports/;
# any report there fails the run. Qt itself is not built with the sanitizers:
# tests/tsan.supp says what that costs.
#   scripts/sanitize.sh                  both
#   scripts/sanitize.sh address|thread   one of them
#   scripts/sanitize.sh address --build  only its build
#   scripts/sanitize.sh address --tests [ctest arguments]
#                                        only its tests, e.g. -L load
#   scripts/sanitize.sh "address thread" --all [ctest arguments]
#                                        build and test each, e.g. -LE load
#                                        (the test command runs these beside
#                                        the Wine suite, then -L load alone)
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
status=0
kinds="${1:-address thread}"
steps="${2:---all}"
# What is left after the kind and the step goes to ctest.
if [ $# -ge 2 ]; then shift 2; else set --; fi
for kind in $kinds; do
  case "$kind" in
    address) dir=build-asan; sanitize=address,undefined ;;
    thread) dir=build-tsan; sanitize=thread ;;
    *) echo "unknown sanitizer: $kind (address or thread)" >&2; exit 2 ;;
  esac
  if [ "$steps" != --tests ]; then
    echo "== $kind: building in $dir"
    # -O1 -g1: what the sanitizers need to find faults and name their lines,
    # at less compile time than -O2 -g.
    if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DLUMETRA_SANITIZE="$sanitize" >/dev/null ||
      ! cmake --build "$dir" -j"$(nproc)"; then
      echo "== $kind: the build failed" >&2
      status=1
      continue
    fi
  fi
  [ "$steps" != --build ] || continue
  reports="$root/$dir/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  echo "== $kind: running the tests"
  started=$(date +%s)
  (
    cd "$dir"
    export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
    ctest --output-on-failure -j"$(nproc)" "$@"
  ) || status=1
  echo "== $kind: tests took $(( $(date +%s) - started ))s"
  # LeakSanitizer also leaves a note of the suppressions it used; only files
  # with an error or a warning in them are reports.
  found="$(grep -l -E 'ERROR:|WARNING: ThreadSanitizer|runtime error' "$reports"/* 2>/dev/null || true)"
  if [ -n "$found" ]; then
    for report in $found; do
      echo "---- $report"
      head -n 80 "$report"
    done
    echo "== $kind: sanitizer reports above" >&2
    status=1
  fi
done
exit $status
