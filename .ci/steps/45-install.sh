#!/usr/bin/env bash
# The installed tree: cmake --install into a new prefix, then the installed tickhost, run from
# another folder and told nothing, renders, plots and validates with the machine and the modules
# it finds in the install's machines and modules folders. Then a build with the machines folder
# moved (MORVENDA_MACHINE_INSTALL_DIR, with a space in its name) and its tickhost finding it there.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install build --prefix "$prefix" >/dev/null
mkdir "$scratch/work"
cd "$scratch/work"

# Anything loose in lib/ would be a part without its folder.
loose=$(find "$prefix/lib" -maxdepth 1 -type f)
if [ -n "$loose" ]; then
  echo "45-install: files loose in lib/: $loose" >&2
  exit 1
fi
"$prefix/bin/tickhost" info | grep -F "library: $prefix/lib/zt/machines/zt morvenda2.so"
"$prefix/bin/tickhost" render -o demo.wav
"$prefix/bin/tickhost" plot -o demo.png
"$prefix/bin/tickhost" render -q -o plotted.wav --plot plotted.svg
"$prefix/bin/tickhost" validate
test -s demo.png && test -s plotted.svg
peak=$(sox demo.wav -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "installed tickhost: demo.wav peak $peak, demo.png $(stat -c %s demo.png) bytes" >&2
awk -v p="$peak" 'BEGIN { exit !(p > 0.1) }'
cd "$OLDPWD"

# The machines folder moved: a build of the machine and tickhost alone.
cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DMORVENDA_MACHINE_INSTALL_DIR="share/zt/my machines" \
  -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_LV2=OFF -DMORVENDA_BUILD_BENCH=OFF -DMORVENDA_BUILD_PLAY=OFF \
  -DMORVENDA_BUILD_PICTURES=OFF >/dev/null
cmake --build build-install -j"$(nproc)" >/dev/null
moved="$scratch/moved"
cmake --install build-install --prefix "$moved" >/dev/null
test -f "$moved/share/zt/my machines/zt morvenda2.so"
"$moved/bin/tickhost" info | grep -F "library: $moved/share/zt/my machines/zt morvenda2.so"
"$moved/bin/tickhost" render -q -o "$scratch/moved.wav"
test -s "$scratch/moved.wav"
