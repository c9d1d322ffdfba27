#!/bin/bash
# Runs every benchmark in one go and writes BENCHMARKS.md: the relay (the real
# program, headless) against nginx and a raw keep-alive client on loopback,
# and the broker's operations. Extra arguments go to bench/bench.py (--help).
#
# Installs what it needs, builds into build-bench/ (Release), then runs inside
# a private network namespace, so the relay can bind 127.0.0.1:800 and its
# upstream 127.0.0.1:80 without touching the machine's own network.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${LUMETRA_BENCH_NAMESPACE:-}" != 1 ]; then
  scripts/install-deps.sh wrk python3
  cmake -S . -B build-bench -DLUMETRA_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-bench -j"$(nproc)" --target quorvex-lumetra broker_bench bench_client relay_core
  exec unshare -n env LUMETRA_BENCH_NAMESPACE=1 "$0" "$@"
fi

ip link set lo up
# 10,000 idle connections held open, by the client and by the server.
ulimit -Hn 65536 2>/dev/null || true
ulimit -n "$(ulimit -Hn)"
exec python3 bench/bench.py --build build-bench "$@"
