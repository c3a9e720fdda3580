#!/usr/bin/env bash
# Builds the web page into build-web/site/ with Debian's emscripten (installed when missing):
#   bash web/build.sh
#   cd build-web/site && python3 -m http.server   # then http://localhost:8000/
# The folder is the whole page: any static server publishes it as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh emscripten nodejs
# Debian's emscripten runs its tools with node modules from Debian's folder, which a node from
# elsewhere does not search.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
out=${1:-build-web}
# The machine and the page alone: no package of the target is needed.
emcmake cmake -Wno-dev -S . -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release -DMORVENDA_BUILD_WEB=ON \
  -DMORVENDA_BUILD_TICKHOST=OFF -DMORVENDA_BUILD_LV2=OFF -DMORVENDA_BUILD_TESTS=OFF \
  -DMORVENDA_BUILD_BENCH=OFF -DMORVENDA_WEB_SITE_DIR="$PWD/$out/site" >/dev/null
cmake --build "$out/cmake" -j"$(nproc)" --target morvenda_web_site
echo "web page: $out/site/ (serve it: cd $out/site && python3 -m http.server)" >&2
