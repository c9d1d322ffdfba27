#!/bin/sh
# Cross-compiles the Windows build into build-win/ with mingw-w64 (extra
# arguments go to cmake, e.g. -DLUMETRA_UPSTREAM_BASE=http://example.org).
# Its tests run under Wine: (cd build-win && ctest --output-on-failure).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build-win -j"$(nproc)"
