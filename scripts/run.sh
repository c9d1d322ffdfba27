#!/bin/sh
# Installs what is missing, builds, and starts the relay (with the sample data
# server beside it when built for the default upstream: scripts/start.sh).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh --programs
scripts/build.sh --programs
exec scripts/start.sh build
