#!/usr/bin/env bash
# The machine alone, as a cross build for another processor makes it: tickhost, LV2, tests and
# benchmarks off, configured and built with nothing on PATH but CMake, make, the C++ compiler and
# its assembler, linker and archiver (no C compiler, no pkg-config). The project's CMake files must
# look for no package at all (their calls are traced), the build must leave the machine library
# and nothing else, and the machine must need no library beyond the C library at run time.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
tools=$(mktemp -d)
trap 'rm -rf "$tools"' EXIT
for tool in cmake make c++ as ld ar ranlib; do
  ln -s "$(readlink -f "$(command -v "$tool")")" "$tools/$tool"
done
build=build-machine
rm -rf "$build"
alone=(env -i HOME="$HOME" PATH="$tools")
"${alone[@]}" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DMORVENDA_BUILD_TICKHOST=OFF -DMORVENDA_BUILD_LV2=OFF -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_BENCH=OFF \
  --trace-format=json-v1 --trace-redirect="$tools/trace.json" >"$tools/configure.log" ||
  { cat "$tools/configure.log" >&2; exit 1; }

# Any look-up made by the project's own files, not by CMake's compiler checks.
lookups=$(grep -E '"cmd" ?: ?"(find_package|find_library|find_path|find_file|find_program|pkg_check_modules|pkg_search_module)"' \
  "$tools/trace.json" | grep -F "\"file\":\"$PWD/" || true)
if [ -n "$lookups" ]; then
  echo "06-machine-alone: the machine alone looked for packages:" >&2
  echo "$lookups" >&2
  exit 1
fi

"${alone[@]}" cmake --build "$build" -j"$(nproc)" >"$tools/build.log" || { cat "$tools/build.log" >&2; exit 1; }
built=$(cd "$build" && find . -type f \( -name '*.so' -o -perm -u+x \) ! -path './CMakeFiles/*' | sort)
if [ "$built" != "./zt morvenda2.so" ]; then
  echo "06-machine-alone: expected the machine library alone, built:" >&2
  echo "$built" >&2
  exit 1
fi
needed=$(readelf -d "$build/zt morvenda2.so" | awk '/NEEDED/ {print $NF}' | tr -d '[]' | sort | tr '\n' ' ')
echo "machine alone: $build/zt morvenda2.so, needs $needed" >&2
for library in $needed; do
  case "$library" in
    libc.so.* | libm.so.* | ld-linux*) ;;
    *) echo "06-machine-alone: the machine needs $library" >&2; exit 1 ;;
  esac
done
