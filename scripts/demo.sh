#!/usr/bin/env bash
# The main job: installs what is missing, builds, and renders the built-in demo song.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/tickhost/tickhost ]; then
  build/tickhost/tickhost render -o "${1:-demo.wav}"
else
  # Until the stand-in host exists: the description as the test host reads it.
  build/tests/host_tests --gtest_filter='Description.*'
fi
