#!/usr/bin/env bash
# The engine, golden and host tests on other targets, each run on this machine through an
# emulator, all against the same golden renders and readings:
#   aarch64  64-bit Arm Linux under qemu-aarch64, with the target's libraries: the NEON voice
#            loops, then the plain ones; then the release build for the boards (scripts/build-aarch64.sh)
#   win64    Windows x64 under wine, the machine loaded with LoadLibrary, each vector form
#   win32    Windows x86 (SSE2 arithmetic) under wine
#   wasm     WebAssembly under node, the entry points linked into the test host
#   nofma    this machine's whole suite with glibc's libm in its variants without FMA (and AVX)
# `60-cross.sh TARGET` runs one; no argument runs all. Each installs its own packages, which the
# README's test command leaves out. The cross builds are the machine alone (tickhost, LV2 and
# benchmarks off, which needs no library of the target) and these tests, with GoogleTest built
# from its source.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
jobs=$(nproc)
alone=(-DCMAKE_BUILD_TYPE=Release -DMORVENDA_BUILD_TICKHOST=OFF -DMORVENDA_BUILD_LV2=OFF
  -DMORVENDA_BUILD_TESTS=OFF -DMORVENDA_BUILD_BENCH=OFF)
cross_tests=("${alone[@]}" -DMORVENDA_BUILD_CROSS_TESTS=ON)

install() { bash scripts/install-packages.sh "$@"; }

# Configures and builds a cross build in build-cross-NAME; the rest are CMake's arguments.
build() {
  local name=$1
  shift
  "$@" -S . -B "build-cross-$name" "${cross_tests[@]}" >/dev/null
  cmake --build "build-cross-$name" -j"$jobs"
}

# The kernels' arithmetic must never be fused into multiply-adds, on any target.
check_contraction() {
  python3 - "build-cross-$1/compile_commands.json" <<'EOF'
import json, sys
engine = ("/maths/", "/host/", "/machine/", "/voice/", "/output/", "/wavetable/", "/entry/")
loose = [c["file"] for c in json.load(open(sys.argv[1]))
         if any(f in c["file"] for f in engine) and "-ffp-contract=off" not in c["command"]]
if loose:
    sys.exit("compiled without -ffp-contract=off: " + ", ".join(loose))
EOF
}

run_tests() {
  ctest --test-dir "build-cross-$1" --output-on-failure --no-tests=error -j"$jobs"
}

# A wine prefix of the build's own, made before the tests run side by side (made by parallel
# first runs, or with the MinGW runtime on WINEPATH, it comes out broken).
wine_prefix() {
  export WINEDEBUG=-all WINEPREFIX="$PWD/build-cross-$1/wine"
  bash scripts/wine-prefix.sh  # headless: the about box opens without a display
  # The machine DLL takes MinGW's threads runtime from its folder (the test programs are linked
  # statically).
  export WINEPATH="/usr/$2/lib"
}

# A machine DLL exports the two entry points and nothing else.
check_exports() {
  local exports
  exports=$("$2-objdump" -p "build-cross-$1/zt morvenda2.dll" |
    awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && NF == 0 { table = 0 } table { print $NF }' | sort | tr '\n' ' ')
  if [ "$exports" != "CreateMachine GetInfo " ]; then
    echo "60-cross: $1's machine exports: $exports" >&2
    exit 1
  fi
}

aarch64() {
  install g++-aarch64-linux-gnu qemu-user-static
  build aarch64 cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
  check_contraction aarch64
  # Nor may the compiler fuse them on its own: no fused float multiply-add in the engine's code.
  # (grep reads the whole listing: a -q that stops early would fail objdump under pipefail.)
  if aarch64-linux-gnu-objdump -d build-cross-aarch64/libmorvenda_engine.a | grep -P '\tf(n?m(add|sub)|ml[as])\t' >&2; then
    echo "60-cross: the aarch64 engine fuses float multiplies and adds" >&2
    exit 1
  fi
  run_tests aarch64
  MORVENDA_KERNELS=plain run_tests aarch64
  # The release build for the boards: the machine and the LV2 bundle, needing the C library only.
  bash scripts/build-aarch64.sh
  local needed
  for library in "build-aarch64/zt morvenda2.so" build-aarch64/lib/lv2/zt-morvenda2.lv2/zt-morvenda2.so; do
    needed=$(aarch64-linux-gnu-readelf -d "$library" | awk '/NEEDED/ {print $NF}' | tr -d '[]' | sort | tr '\n' ' ')
    if [ "$needed" != "libc.so.6 libm.so.6 " ]; then
      echo "60-cross: $library needs $needed" >&2
      exit 1
    fi
  done
}

win64() {
  install g++-mingw-w64-x86-64-posix wine wine64
  build win64 cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
  check_contraction win64
  check_exports win64 x86_64-w64-mingw32
  wine_prefix win64 x86_64-w64-mingw32
  # The widest form the processor runs, then each narrower one.
  run_tests win64
  if grep -qw avx512vbmi /proc/cpuinfo; then
    MORVENDA_KERNELS=sse2 run_tests win64
  else
    echo "processor has no AVX-512 with byte permutes: the AVX-512 form was built, SSE2 ran" >&2
  fi
}

win32() {
  # 32-bit programs need Debian's i386 wine, and so the i386 architecture.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
  fi
  install g++-mingw-w64-i686-posix wine wine32:i386
  build win32 cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
  check_contraction win32
  check_exports win32 i686-w64-mingw32
  # SSE2 arithmetic throughout: no x87 arithmetic in the engine (its loads and stores carry the
  # float results the 32-bit calling convention returns in st(0), unchanged). grep reads the whole
  # listing, as for aarch64.
  if i686-w64-mingw32-objdump -d build-cross-win32/libmorvenda_engine.a |
    grep -P '\tfi?(add|sub|subr|mul|div|divr|sqrt|sin|cos|sincos|patan|ptan|yl2x|yl2xp1|scale|prem1?|rndint|2xm1)p?[lsq]?\b' >&2; then
    echo "60-cross: the win32 engine uses x87 arithmetic" >&2
    exit 1
  fi
  wine_prefix win32 i686-w64-mingw32
  run_tests win32
}

wasm() {
  install emscripten nodejs
  # Debian's emscripten runs its tools with node modules from Debian's folder, which a node from
  # elsewhere does not search.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  # The node of this machine as it is: emcmake's default adds an option that newer node refuses.
  build wasm emcmake cmake -Wno-dev -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)"
  check_contraction wasm
  run_tests wasm
}

nofma() {
  # glibc 2.36's names of the processor features its libm chooses variants by: without FMA and
  # AVX2 the AVX variants run, without AVX as well the SSE2 ones.
  local tunables=("glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4" "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4,-AVX")
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$jobs"
  # The tunable must really change the variants libm's entry points resolve to, where the
  # processor has FMA.
  local probe
  probe=$(mktemp -d)
  cat >"$probe/variants.cpp" <<'EOF'
#include <dlfcn.h>
#include <cstdio>
// Where each named function of libm resolves, as an offset in its library.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    void* f = dlsym(RTLD_DEFAULT, argv[i]);
    Dl_info info{};
    if (f != nullptr && dladdr(f, &info) != 0) {
      std::printf("%s %td\n", argv[i], static_cast<char*>(f) - static_cast<char*>(info.dli_fbase));
    }
  }
}
EOF
  c++ -O2 "$probe/variants.cpp" -o "$probe/variants" -Wl,--no-as-needed -lm
  local functions=(sin cos sincos sinf cosf sincosf powf expf)
  local plain
  plain=$("$probe/variants" "${functions[@]}")
  for t in "${tunables[@]}"; do
    if grep -qw fma /proc/cpuinfo && [ "$(GLIBC_TUNABLES=$t "$probe/variants" "${functions[@]}" | diff <(echo "$plain") - | grep -c '^>')" -ne ${#functions[@]} ]; then
      echo "60-cross: GLIBC_TUNABLES=$t leaves libm's FMA variants in place:" >&2
      GLIBC_TUNABLES=$t "$probe/variants" "${functions[@]}" | diff <(echo "$plain") - >&2 || true
      exit 1
    fi
    echo "== libm without FMA: GLIBC_TUNABLES=$t" >&2
    GLIBC_TUNABLES=$t ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"
  done
  rm -rf "$probe"
}

targets=("$@")
((${#targets[@]})) || targets=(aarch64 win64 win32 wasm nofma)
for target in "${targets[@]}"; do
  case "$target" in
    aarch64 | win64 | win32 | wasm | nofma) ;;
    *) echo "usage: 60-cross.sh [aarch64|win64|win32|wasm|nofma]..." >&2; exit 2 ;;
  esac
done
if ((${#targets[@]} == 1)); then
  target=${targets[0]}
  echo "== cross: $target" >&2
  start=$SECONDS
  "$target"
  echo "== cross: $target took $((SECONDS - start)) s" >&2
  exit 0
fi
# Every target runs, each in a process of its own (where a failure ends it), even after one failed;
# the step fails at the end.
failed=()
for target in "${targets[@]}"; do
  MORVENDA_DEPS_INSTALLED=1 bash "${BASH_SOURCE[0]}" "$target" || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "60-cross: failed on ${failed[*]}" >&2
  exit 1
fi
