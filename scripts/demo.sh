#!/usr/bin/env bash
# The main job: installs what is missing, builds, and renders the built-in demo song.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# The stand-in host plays the song built into it (examples/demo.song) on the machine built beside it.
build/tickhost/tickhost render -o "${1:-demo.wav}"
