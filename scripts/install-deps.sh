#!/bin/sh
# Installs the Debian packages the build and the tests need, and any others
# named as arguments, skipping those already there. With --programs first,
# only what building the relay and the sample data server needs. Run as root
# on Debian 12.
set -eu
programs="build-essential cmake pkg-config qt6-base-dev qt6-wayland libasio-dev ccache"
tests="libgtest-dev libgmock-dev libbenchmark-dev curl nginx-light iproute2 util-linux
  clang libclang-rt-14-dev locales-all
  xvfb openbox trayer weston dbus-daemon xdotool x11-utils wmctrl imagemagick libxcb1-dev libxcb-xtest0-dev fonts-dejavu-core
  desktop-file-utils chromium
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine zip"
if [ "${1:-}" = "--programs" ]; then
  shift
  tests=""
fi
packages="$* $programs $tests"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
