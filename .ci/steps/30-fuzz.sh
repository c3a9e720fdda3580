#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on),
# replays each committed seed corpus, then fuzzes each target for a bounded time from it.
# A crash, a sanitizer report or a failed check fails the step; the committed corpora stay as
# they are (new inputs go to a scratch folder). Prints the executions per target.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
seconds="${FUZZ_SECONDS:-60}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVENDA_SANITIZE=ON >/dev/null
# One target per committed corpus: fuzz/corpus/NAME is the seed corpus of fuzz_NAME.
targets=()
for corpus in fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
summary=()
for name in "${targets[@]}"; do
  binary="build-fuzz/fuzz/fuzz_${name}"
  echo "== fuzz_${name}: replaying fuzz/corpus/${name}" >&2
  "$binary" -runs=0 "fuzz/corpus/${name}" 2>"$scratch/${name}.replay" || { cat "$scratch/${name}.replay" >&2; exit 1; }
  echo "== fuzz_${name}: fuzzing for ${seconds} s" >&2
  mkdir -p "$scratch/${name}"
  dictionary=()
  [ -f "fuzz/${name}.dict" ] && dictionary=(-dict="$PWD/fuzz/${name}.dict")
  ( cd "$scratch" && "$OLDPWD/$binary" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 "${dictionary[@]}" "$scratch/${name}" "$OLDPWD/fuzz/corpus/${name}" ) \
      2>"$scratch/${name}.log" ||
    { tail -n 60 "$scratch/${name}.log" >&2; exit 1; }
  runs="$(grep -o 'number_of_executed_units: [0-9]*' "$scratch/${name}.log" | grep -o '[0-9]*$')"
  summary+=("fuzz_${name}: ${runs} executions in ${seconds} s, corpus replayed")
done
printf '%s\n' "${summary[@]}"
