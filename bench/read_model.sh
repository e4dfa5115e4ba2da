#!/usr/bin/env bash
# Reads a generated ENEX of about 500 MB (500 notes, each with an attachment of 1 MiB of
# base64 text) through TEnexNotes: every note is taken, its metadata read and its resources
# decoded and hashed. Prints MB/s and the peak resident memory of each run.
#
# Environment: BUILD (build folder, default build), RUNS (default 3), ENEX (use this file
# instead of the generated one).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
runs=${RUNS:-3}
cmake --build "$build" --target read_model gen_enex -j2 >/dev/null
enex=${ENEX:-$build/bench-read-model.enex}
if [ ! -f "$enex" ]; then
  echo "Generating $enex"
  "$build/gen_enex" --notes=500 --attachments=1 --attachment-size=768K --text-size=4K \
    --todos=1 --crypts=0 -o "$enex" 2>/dev/null
fi
if [ ! -x /usr/bin/time ]; then
  echo "read_model.sh: /usr/bin/time is needed (package time)" >&2
  exit 2
fi

timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
for ((r = 1; r <= runs; r++)); do
  /usr/bin/time -v -o "$timing" "$build/read_model" "$enex"
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$timing")
  echo "  peak memory: $((kb / 1024)) MB, CPU $(sed -n 's/.*User time (seconds): //p' "$timing") s user"
done
