#!/usr/bin/env bash
# Every C++ source in the project's clang-format style.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
