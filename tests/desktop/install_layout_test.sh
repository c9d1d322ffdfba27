#!/bin/sh
# `cmake --install` to a fresh user's ~/.local lays the program out as a
# desktop program: the executable, a valid menu entry that starts it by its
# full path and carries the desktop's autostart keys, and the icon at 16, 32
# and 48 pixels in the hicolor theme. Nothing starts at login until the user
# turns autostart on with README's command, and README's command turns it off.
# Usage: install_layout_test.sh <build folder> <source folder>
set -eu
build=$1
readme=$2/README.md
home=$(mktemp -d "${TMPDIR:-/tmp}/lumetra home-XXXXXX")  # a space, as in many home folders
trap 'rm -rf "$home"' EXIT
prefix=$home/.local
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

for size in 16 22 24 32 48; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/quorvex-lumetra.png"
  [ -f "$png" ] || fail "no ${size} px icon"
  # Width and height are the 4-byte big-endian numbers at offsets 16 and 20.
  set -- $(od -An -tu1 -j16 -N8 "$png")
  width=$(($1 << 24 | $2 << 16 | $3 << 8 | $4))
  height=$(($5 << 24 | $6 << 16 | $7 << 8 | $8))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size} px icon is ${width}x${height}"
done

# Autostart: the keys a desktop reads from an entry in its autostart folder,
# and no such entry for anyone until asked.
for key in X-GNOME-Autostart-enabled=true X-KDE-autostart-after=panel X-LXQt-Need-Tray=true; do
  grep -qxF "$key" "$entry" || fail "the menu entry lacks $key"
done
! grep -q autostart "$build/install_manifest.txt" || fail "install put an entry into an autostart folder"
autostarted="$home/.config/autostart/quorvex-lumetra.desktop"
turn_on=$(grep -E '^    .*~/\.config/autostart' "$readme") || fail "README shows no command that turns autostart on"
turn_off=$(grep -oE '`rm [^`]*~/\.config/autostart/[^`]*`' "$readme" | tr -d '`') ||
  fail "README shows no command that turns autostart off"
HOME=$home sh -c "$turn_on" || fail "README's autostart command failed: $turn_on"
cmp -s "$autostarted" "$entry" || fail "autostart on did not put the menu entry into ~/.config/autostart"
HOME=$home sh -c "$turn_off" || fail "README's command to turn autostart off failed: $turn_off"
[ ! -e "$autostarted" ] && [ ! -L "$autostarted" ] || fail "autostart off left $autostarted"
echo "installed layout as expected"
