#!/bin/sh
# Cross-compiles the Windows program with mingw-w64 into build-win/ (extra
# arguments go to cmake, e.g. -DLUMETRA_UPSTREAM_BASE=http://data.example.com)
# and packs build-win/quorvex-lumetra.zip: the program and a plain-text
# readme, for Notepad (UTF-8 with a byte-order mark, CRLF line ends).
# Its tests run under Wine, on a display: (cd build-win && xvfb-run -a ctest --output-on-failure).
set -eu
cd "$(dirname "$0")/.."

# The icon is drawn by the same code as the Linux program's: the Linux build
# renders it, with its .ico (every size Windows asks for, in 256 colours and 32-bit). The .exe's
# end-to-end and desktop tests are the Linux build's suites, Linux programs.
# They are built here when they have not been.
icons=build/icons/hicolor
if [ ! -f "$icons/quorvex-lumetra.ico" ] || [ ! -x build/tests/e2e_tests ] ||
  [ ! -x build/tests/desktop/desktop_tests ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_BUILD_TESTS=ON >/dev/null
  cmake --build build -j"$(nproc)" --target lumetra_icons e2e_tests desktop_tests
fi
mkdir -p build-win
cp "$icons/quorvex-lumetra.ico" build-win/quorvex-lumetra.ico

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DLUMETRA_APP_ICON="$PWD/build-win/quorvex-lumetra.ico" "$@" >/dev/null
cmake --build build-win -j"$(nproc)"

package=build-win/package
rm -rf "$package" build-win/quorvex-lumetra.zip
mkdir -p "$package"
cp build-win/quorvex-lumetra.exe "$package/"
{ printf '\357\273\277'; sed 's/$/\r/' build-win/readme.txt; } > "$package/readme.txt"
(cd "$package" && zip -q -X ../quorvex-lumetra.zip quorvex-lumetra.exe readme.txt)
echo "build-win/quorvex-lumetra.zip"
