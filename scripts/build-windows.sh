#!/usr/bin/env bash
# Builds the machine for Windows tracker hosts with MinGW-w64: build-win64/zt morvenda2.dll for
# 64-bit hosts and build-win32/zt morvenda2.dll for 32-bit ones, each statically linked (it needs
# only the system's DLLs) and laid out for hosts built with MSVC. Installs the cross compilers
# with apt-get when they are missing (as root or through sudo). `build-windows.sh win64` (or
# win32) builds one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
packages=()
command -v cmake >/dev/null || packages+=(cmake)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-i686-posix)
if [ ${#packages[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${packages[@]}"
fi

declare -A triples=([win64]=x86_64-w64-mingw32 [win32]=i686-w64-mingw32)
targets=("$@")
[ $# -gt 0 ] || targets=(win64 win32)
for target in "${targets[@]}"; do
  triple=${triples[$target]:-}
  [ -n "$triple" ] || { echo "build-windows.sh: unknown target $target (win64 or win32)" >&2; exit 2; }
  cmake -S . -B "build-$target" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMORVENDA_BUILD_TICKHOST=OFF -DMORVENDA_BUILD_LV2=OFF \
    -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_BENCH=OFF >/dev/null
  cmake --build "build-$target" --target morvenda2 -j"$(nproc)"
  echo "build-$target/zt morvenda2.dll"
done
