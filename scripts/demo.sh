#!/usr/bin/env bash
# The main job: installs what the demo needs, builds the machine and tickhost only (in build-demo/,
# so that the full build's settings in build/ stay as they are), and renders the built-in demo song
# to demo.wav, or to the path given, in the folder this script was called from.
set -euo pipefail
caller="$PWD"
out="${1:-demo.wav}"
case "$out" in
  /*) ;;
  *) out="$caller/$out" ;;
esac
cd "$(dirname "$0")/.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh demo  # once per CI run (.ci/run)
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release \
  -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_LV2=OFF -DMORVENDA_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target tickhost
# The stand-in host plays the song built into it (examples/demo.song) on the machine built beside it.
build-demo/tickhost/tickhost render -o "$out"
