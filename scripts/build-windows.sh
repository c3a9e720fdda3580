#!/usr/bin/env bash
# Builds the machine for Windows tracker hosts with MinGW-w64: build-win64/zt morvenda2.dll for
# 64-bit hosts and build-win32/zt morvenda2.dll for 32-bit ones, each statically linked (it needs
# only the system's DLLs) and laid out for hosts built with MSVC. Installs the cross compilers
# with apt-get when they are missing (as root or through sudo). `build-windows.sh win64` (or
# win32) builds one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh cmake g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix

declare -A triples=([win64]=x86_64-w64-mingw32 [win32]=i686-w64-mingw32)
targets=("$@")
[ $# -gt 0 ] || targets=(win64 win32)
for target in "${targets[@]}"; do
  triple=${triples[$target]:-}
  [ -n "$triple" ] || { echo "build-windows.sh: unknown target $target (win64 or win32)" >&2; exit 2; }
  cmake -S . -B "build-$target" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMORVENDA_BUILD_TICKHOST=OFF -DMORVENDA_BUILD_LV2=OFF \
    -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_BENCH=OFF >"build-$target.log" 2>&1 ||
    { cat "build-$target.log" >&2; exit 1; }
  rm -f "build-$target.log"
  cmake --build "build-$target" --target morvenda2 -j"$(nproc)"
  echo "build-$target/zt morvenda2.dll"
done
