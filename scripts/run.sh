#!/bin/sh
# Installs what is missing, builds, and starts the relay.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/quorvex-lumetra
