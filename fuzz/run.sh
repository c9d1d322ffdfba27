#!/bin/sh
# Builds the fuzzers with clang into build-fuzz/ and runs each on its seed
# corpus for a third of the given number of seconds (default 60), as many at
# once as there are cores.
# Fails when a fuzzer finds a crash, a hang or a sanitizer report (after the
# others have had their turn); the input that caused it is left in
# build-fuzz/artifacts/.
#   fuzz/run.sh          about a minute
#   fuzz/run.sh 180      three minutes, as the test command runs it
#   fuzz/run.sh 3600     an hour
#   fuzz/run.sh --build  only the build (the test command makes it while the
#                        Wine suite waits, and fuzzes later)
set -eu
cd "$(dirname "$0")/.."
build_only=no
if [ "${1:-}" = --build ]; then build_only=yes; shift; fi
seconds="${1:-60}"
targets="request_reader response_reader key_cut"
each=$((seconds / 3))
[ "$each" -ge 1 ] || each=1

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMETRA_BUILD_FUZZERS=ON -DLUMETRA_BUILD_TESTS=OFF -DLUMETRA_BUILD_SHELL=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_request_reader fuzz_response_reader fuzz_key_cut
[ "$build_only" = no ] || exit 0

mkdir -p build-fuzz/artifacts
# fuzz <target>: runs one fuzzer for its share; leaves build-fuzz/<target>.failed when it fails.
fuzz() {
  # New inputs go to build-fuzz/corpus/; the seeds in the repository stay as they are.
  mkdir -p "build-fuzz/corpus/$1"
  rm -f "build-fuzz/$1.failed"
  build-fuzz/fuzz/fuzz_$1 -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$1-" \
    "build-fuzz/corpus/$1" "fuzz/corpus/$1" 2>"build-fuzz/$1.log" || touch "build-fuzz/$1.failed"
}
# Each fuzzer is one process on one core: as many run at once as there are
# cores, each still for its whole share.
cores=$(nproc)
set -- $targets
while [ $# -gt 0 ]; do
  batch=""
  while [ $# -gt 0 ] && [ "$(echo $batch | wc -w)" -lt "$cores" ]; do
    echo "fuzzing $1 for ${each}s"
    fuzz "$1" &
    batch="$batch $1"
    shift
  done
  wait
done
failed=""
for target in $targets; do
  if [ -e "build-fuzz/$target.failed" ]; then
    tail -n 60 "build-fuzz/$target.log"
    echo "fuzz_$target failed; the input is in build-fuzz/artifacts/" >&2
    failed="$failed fuzz_$target"
    continue
  fi
  echo "$target:"
  grep -E '^stat::(number_of_executed_units|new_units_added)' "build-fuzz/$target.log" || true
done
if [ -n "$failed" ]; then
  echo "fuzzers that failed:$failed" >&2
  exit 1
fi
echo "fuzzers: no crash, ${each}s each"
