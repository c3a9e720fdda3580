#!/usr/bin/env bash
# The machine validator on our own machine, as a machine author would run it on theirs.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tickhost morvenda2
build/tickhost/tickhost validate --machine "build/zt morvenda2.so"
