#!/bin/sh
# `cmake --install` to a fresh prefix lays the program out as a desktop
# program: the executable, a valid menu entry that starts it by its full path,
# and the icon at 16, 32 and 48 pixels in the hicolor theme.
# Usage: install_layout_test.sh <build folder>
set -eu
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/lumetra install-XXXXXX")  # a space, as in many home folders
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/quorvex-lumetra" ] || fail "no executable in bin/"

entry="$prefix/share/applications/quorvex-lumetra.desktop"
[ -f "$entry" ] || fail "no menu entry in share/applications/"
grep -qxF "Exec=\"$prefix/bin/quorvex-lumetra\"" "$entry" || fail "Exec does not name the installed executable: $(grep ^Exec= "$entry")"
grep -qxF "Icon=quorvex-lumetra" "$entry" || fail "Icon is not the installed icon's name"
grep -qxF "$entry" "$build/install_manifest.txt" || fail "the menu entry is missing from install_manifest.txt"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
fi

for size in 16 32 48; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/quorvex-lumetra.png"
  [ -f "$png" ] || fail "no ${size} px icon"
  # Width and height are the 4-byte big-endian numbers at offsets 16 and 20.
  set -- $(od -An -tu1 -j16 -N8 "$png")
  width=$(($1 << 24 | $2 << 16 | $3 << 8 | $4))
  height=$(($5 << 24 | $6 << 16 | $7 << 8 | $8))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size} px icon is ${width}x${height}"
done
echo "installed layout as expected"
