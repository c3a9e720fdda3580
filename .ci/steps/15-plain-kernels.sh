#!/usr/bin/env bash
# The engine with its warnings as errors, and the voice loops in their plain form only: the
# fallback for processors without the vector kernels must pass the whole suite, golden renders included.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release -DMORVENDA_WERROR=ON -DMORVENDA_PLAIN_KERNELS=ON \
  -DMORVENDA_BUILD_LV2=OFF -DMORVENDA_BUILD_BENCH=OFF >/dev/null
cmake --build build-plain -j"$(nproc)"
ctest --test-dir build-plain --output-on-failure --no-tests=error -j"$(nproc)"
