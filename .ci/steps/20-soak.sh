#!/usr/bin/env bash
# Soak run: 16 machines of 16 tracks play random valid songs for 3 minutes of audio each
# (48 minutes in all), every block checked; about half a minute on one core.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target soak
build/tests/soak 3
