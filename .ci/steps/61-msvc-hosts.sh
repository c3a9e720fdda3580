#!/usr/bin/env bash
# The Windows DLLs as hosts built with MSVC load them, under wine, for x64 and x86: the documented
# build (scripts/build-windows.sh) and its DLLs' exports and imports; then, in a MinGW build of
# the cross tests, the host suites with call sites compiled by clang for the MSVC ABI
# (msvc_golden_tests, msvc_host_tests, msvc_sound_host_tests), operation_table_tests with MSVC's
# slots, and the golden renders compared with the Linux library's of this tree when build/ holds
# its golden_tests (the test command leaves them there). Installs its own packages; 32-bit wine
# needs the i386 architecture. Runs alone too: `bash .ci/steps/61-msvc-hosts.sh [win64|win32]`.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
fi
bash scripts/install-packages.sh cmake clang googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
  wine wine64 wine32:i386
export WINEPREFIX="$PWD/build-msvc-wine" WINEDEBUG=-all
bash scripts/wine-prefix.sh

targets=("$@")
[ $# -gt 0 ] || targets=(win64 win32)
declare -A triples=([win64]=x86_64-w64-mingw32 [win32]=i686-w64-mingw32)
for target in "${targets[@]}"; do
  [ -n "${triples[$target]:-}" ] || { echo "usage: 61-msvc-hosts.sh [win64|win32]..." >&2; exit 2; }
done
dumps=$(mktemp -d)
trap 'rm -rf "$dumps"' EXIT
# The Linux library's renders of this tree, when the test command has built its golden_tests.
linux_golden=build/tests/golden_tests
if [ -x "$linux_golden" ]; then
  mkdir "$dumps/linux"
  MORVENDA_GOLDEN_DUMP="$dumps/linux" "$linux_golden" --gtest_brief=1 >/dev/null
fi

msvc_hosts() {
  local target=$1 triple=${triples[$1]} build=build-msvc-$1
  echo "== $target: scripts/build-windows.sh" >&2
  bash scripts/build-windows.sh "$target" >/dev/null
  cmake -DLIB="build-$target/zt morvenda2.dll" -DOBJDUMP="$triple-objdump" -P tests/windows/check_dll.cmake

  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DMORVENDA_BUILD_CROSS_TESTS=ON -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_TICKHOST=OFF \
    -DMORVENDA_BUILD_LV2=OFF -DMORVENDA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target msvc_golden_tests msvc_host_tests msvc_sound_host_tests \
    cross_operation_table_tests >/dev/null
  echo "== $target: the MSVC-ABI host under wine" >&2
  local suites='msvc_host_tests|msvc_sound_host_tests|operation_table_tests|dll_exports_only_entry_points_and_needs_only_system_dlls'
  # The golden renders: against the Linux library's where they are here, else against the hashes.
  [ -d "$dumps/linux" ] || suites+='|msvc_golden_tests'
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" -R "^($suites)\$"
  [ -d "$dumps/linux" ] || return 0

  mkdir "$dumps/$target"
  (cd "$build/tests/cross" && MORVENDA_GOLDEN_DUMP="$dumps/$target" wine msvc_golden_tests.exe --gtest_brief=1 >/dev/null) || true
  local render differing=()
  for render in "$dumps"/linux/*.f32; do
    cmp -s "$render" "$dumps/$target/$(basename "$render")" || differing+=("$(basename "$render" .f32)")
  done
  if ((${#differing[@]})); then
    echo "61-msvc-hosts: $target: these golden renders differ from the Linux library's: ${differing[*]}" >&2
    return 1
  fi
  echo "$target: all $(ls "$dumps/linux" | wc -l) golden renders bit-identical to the Linux library's" >&2
}

# Every target runs, even after one failed; the step fails at the end. Each in a shell of its own
# that stops at its first failure (with `||` after it, bash would ignore -e inside).
failed=()
for target in "${targets[@]}"; do
  set +e
  (
    set -e
    msvc_hosts "$target"
  )
  status=$?
  set -e
  ((status == 0)) || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "61-msvc-hosts: failed on ${failed[*]}" >&2
  exit 1
fi
