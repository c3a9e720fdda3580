#!/usr/bin/env bash
# The whole suite again with the voice loops forced to each narrower vector form the processor
# runs (MORVENDA_KERNELS): the default run took the widest, so every form's audio is checked
# against the golden renders on this machine. The plain form has its own build (15-plain-kernels).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
if grep -qw avx512vbmi /proc/cpuinfo; then
  echo "processor runs the AVX-512 form: the default run checked it; now AVX2 and SSE2" >&2
  MORVENDA_KERNELS=avx2 ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
elif grep -qw avx2 /proc/cpuinfo; then
  echo "processor runs the AVX2 form: the default run checked it; now SSE2" >&2
else
  echo "processor has no AVX2: the default run checked SSE2 only" >&2
fi
MORVENDA_KERNELS=sse2 ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
