#!/bin/sh
# Readies the Wine prefix WINEPREFIX names for the Windows program's tests:
# starts its wineserver with the given option (-p: it stays until killed,
# -pN: N seconds after its last program), boots the prefix (Wine's services
# and, on DISPLAY, its explorer), and gives it Tahoma, the form's font, which
# every Windows has and a new prefix lacks: Wine's own copy (Debian's
# fonts-wine), so the window's texts take the widths they have on Windows.
# LUMETRA_WINE_DPI, when set, is the display density the prefix's programs
# see (96 is 100 %, 144 is 150 %), as Windows' display scaling sets it.
set -eu
whole() { [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; }
mkdir -p "$WINEPREFIX"
# A wineserver left serving this prefix by an earlier run (a suite killed at
# its timeout, say) would make the one started below refuse to start, and
# the set-up fail: it is ended first.
if wineserver -k 2>/dev/null; then
  echo "wine_prefix.sh: ended a wineserver an earlier run left on $WINEPREFIX" >&2
  wineserver -w
fi
wineserver "${1:--p}" || { echo "wine_prefix.sh: wineserver ${1:--p} would not start for $WINEPREFIX" >&2; exit 1; }
wine wineboot || true
# A new prefix gets Wine's own DLLs on its first boot. Once in a while that
# step leaves system32 nearly empty while the boot still reports the prefix
# set up (seen once in many runs: only winedevice.exe there), and every
# program then fails with "could not load kernel32.dll". That is Wine's
# set-up, not a test's subject: a prefix without kernel32.dll is made anew,
# once, and the tests run only on a whole one.
if ! whole; then
  echo "wine_prefix.sh: $WINEPREFIX came up without Wine's DLLs; making it anew" >&2
  wineserver -k || true
  wineserver -w
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineserver "${1:--p}"
  wine wineboot || true
  whole || { echo "wine_prefix.sh: $WINEPREFIX still lacks kernel32.dll" >&2; exit 1; }
fi
# wineboot returns while the first boot goes on in the background: its
# wineboot.exe processes run for seconds more, and explorer.exe, started for
# the boot, ends a few seconds after it. A program started meanwhile races
# the boot and may start an explorer of its own. Wait until the boot is done.
booting() {
  for process in /proc/[0-9]*; do
    [ "$(cat "$process/comm" 2>/dev/null)" = wineboot.exe ] || continue
    tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
waited=0
while booting; do
  [ "$waited" -lt 1200 ] || { echo "wine_prefix.sh: the boot of $WINEPREFIX did not end in 120 s" >&2; exit 1; }
  sleep 0.1
  waited=$((waited + 1))
done
fonts="$WINEPREFIX/drive_c/windows/Fonts"
for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
  [ -f "$font" ] && [ ! -f "$fonts/${font##*/}" ] && cp "$font" "$fonts/"
done
if [ -n "${LUMETRA_WINE_DPI:-}" ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$LUMETRA_WINE_DPI" /f >/dev/null
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$LUMETRA_WINE_DPI" /f >/dev/null
fi
exit 0
