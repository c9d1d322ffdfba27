#!/bin/sh
# Builds the fuzzers with clang into build-fuzz/ and runs each in turn on its
# seed corpus, sharing the given number of seconds between them (default 60).
# Fails when a fuzzer finds a crash, a hang or a sanitizer report (after the
# others have had their turn); the input that caused it is left in
# build-fuzz/artifacts/.
#   fuzz/run.sh          about a minute
#   fuzz/run.sh 180      three minutes, as the test command runs it
#   fuzz/run.sh 3600     an hour
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
targets="request_reader response_reader key_cut"
each=$((seconds / 3))
[ "$each" -ge 1 ] || each=1

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMETRA_BUILD_FUZZERS=ON -DLUMETRA_BUILD_TESTS=OFF -DLUMETRA_BUILD_SHELL=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_request_reader fuzz_response_reader fuzz_key_cut

mkdir -p build-fuzz/artifacts
failed=""
for target in $targets; do
  # New inputs go to build-fuzz/corpus/; the seeds in the repository stay as they are.
  mkdir -p "build-fuzz/corpus/$target"
  echo "fuzzing $target for ${each}s"
  build-fuzz/fuzz/fuzz_$target -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/${target}-" \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target" 2>"build-fuzz/$target.log" || {
    tail -n 60 "build-fuzz/$target.log"
    echo "fuzz_$target failed; the input is in build-fuzz/artifacts/" >&2
    failed="$failed fuzz_$target"
    continue
  }
  grep -E '^stat::(number_of_executed_units|new_units_added)' "build-fuzz/$target.log" || true
done
if [ -n "$failed" ]; then
  echo "fuzzers that failed:$failed" >&2
  exit 1
fi
echo "fuzzers: no crash in ${seconds}s"
