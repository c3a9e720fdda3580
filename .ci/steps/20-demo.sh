#!/usr/bin/env bash
# The README's main command on a clean output folder: it must leave a WAV file that holds sound.
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
bash scripts/demo.sh "$out/demo.wav"
test -s "$out/demo.wav"
# The peak of the rendered file, read back by an independent reader, must be well above silence.
peak="$(sox "$out/demo.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')"
echo "demo.wav: peak amplitude $peak" >&2
awk -v p="$peak" 'BEGIN { exit !(p > 0.1) }'
