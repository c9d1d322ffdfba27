#!/bin/sh
# Starts a built relay in the foreground and ends when it ends. When it was
# built for the default upstream, http://127.0.0.1, the sample data server
# runs beside it on 127.0.0.1:80 and is stopped once no copy of the relay runs
# any more; when that port is taken or cannot be bound, the relay runs alone.
# Usage: scripts/start.sh <build folder> [program, by default <build folder>/quorvex-lumetra]
set -eu
build=${1:?usage: scripts/start.sh <build folder> [program]}
program=${2:-$build/quorvex-lumetra}
upstream=$(sed -n 's/^LUMETRA_UPSTREAM_BASE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$upstream" = "http://127.0.0.1" ] || exec "$program"

folder=$(mktemp -d "${TMPDIR:-/tmp}/lumetra-start-XXXXXX")
trap 'rm -rf "$folder"' EXIT
# Ctrl-C reaches the relay, which ends on it; this script goes on until then.
trap : INT TERM HUP
mkfifo "$folder/sample" "$folder/relay"

# The sample server's first line says whether it listens; the rest is its log.
"$build/lumetra-sample-server" >"$folder/sample" 2>&1 &
sample=$!
exec 3<"$folder/sample"
IFS= read -r said <&3 || [ -n "$said" ] || said="it ended without a word"
if [ "$said" != "listening on 127.0.0.1:80" ]; then
  exec 3<&-
  wait "$sample" || true
  echo "No sample data server ($said): the relay runs alone."
  rm -rf "$folder"
  trap - EXIT
  exec "$program"
fi
echo "The sample data server answers on 127.0.0.1:80 until the relay ends; its requests are logged here."
cat <&3 &
exec 3<&-

# After a failed download the relay launches a fresh copy of itself and ends,
# so the first copy's end is not the relay's. Every copy keeps the standard
# output it was given: this pipe, whose reader sees its end once the last
# copy has gone.
cat <"$folder/relay" &
last_copy_gone=$!
status=0
"$program" >"$folder/relay" || status=$?
while kill -0 "$last_copy_gone" 2>/dev/null; do
  wait "$last_copy_gone" || true
done
kill "$sample" 2>/dev/null || true
wait || true
exit "$status"
