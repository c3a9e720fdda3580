#!/usr/bin/env bash
# Every C++ source in the project's clang-format style.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
