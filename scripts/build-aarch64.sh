#!/usr/bin/env bash
# Builds the machine and the LV2 instrument for 64-bit Arm Linux boards (Raspberry Pi 3, 4 and 5
# with a 64-bit system, and the LV2 hardware hosts built on them) with Debian's cross compiler,
# and packs them as out/morvenda2-aarch64.tar.gz, laid out under a prefix:
#   lib/zt/machines/zt morvenda2.so   the machine
#   lib/lv2/zt-morvenda2.lv2/         the LV2 bundle
# On the board: sudo tar -xzf morvenda2-aarch64.tar.gz -C /usr/local (docs/platforms.md).
# The build writes the bundle's description by running a tool built for the board, under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh cmake make pkg-config g++-aarch64-linux-gnu qemu-user-static lv2-dev
build="build-aarch64"
out=out
mkdir -p "$build/lv2-headers" "$out"
# The LV2 headers are the same for every architecture: the build machine's serve, seen through a
# folder of their own, so that the cross compiler finds no other header of the build machine.
ln -sfn "$(pkg-config --variable=includedir lv2)/lv2" "$build/lv2-headers/lv2"
cat >"$build/lv2-headers/lv2.pc" <<PC
Name: LV2
Description: The LV2 headers of the build machine
Version: $(pkg-config --modversion lv2)
Cflags: -I$PWD/$build/lv2-headers
PC
PKG_CONFIG_LIBDIR="$PWD/$build/lv2-headers" cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DMORVENDA_BUILD_TICKHOST=OFF -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_BENCH=OFF -DMORVENDA_BUILD_LV2=ON -DMORVENDA_BUILD_LV2_UI=OFF \
  -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
cmake --build "$build" -j"$(nproc)"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
tar -czf "$out/morvenda2-aarch64.tar.gz" -C "$stage" lib
echo "$out/morvenda2-aarch64.tar.gz:" >&2
tar -tzf "$out/morvenda2-aarch64.tar.gz" | grep -v '/$' | sed 's/^/  /' >&2
