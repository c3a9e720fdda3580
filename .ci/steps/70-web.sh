#!/usr/bin/env bash
# The web page: built with Debian's emscripten from a clean folder, then its tests in Debian's
# chromium, headless, driven by puppeteer-core at the version web/package-lock.json pins (no
# browser is downloaded), and its worklet in node against tickhost's render of the same notes.
# Installs its own packages, which the README's test command leaves out.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tickhost morvenda2 >/dev/null
export MORVENDA_TICKHOST="$PWD/build/tickhost/tickhost"
packages=(emscripten chromium)
# A node from elsewhere (with its own npm) stays; Debian's otherwise.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
bash scripts/install-packages.sh "${packages[@]}"
rm -rf build-web-ci
bash web/build.sh build-web-ci
export MORVENDA_WEB_SITE="$PWD/build-web-ci/site/"
cd web
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund
npm test
