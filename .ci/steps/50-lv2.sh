#!/usr/bin/env bash
# The LV2 bundle as hosts find it: through LV2_PATH in the build tree and after cmake --install,
# its description checked by lv2_validate, and what it costs while it plays notes (lv2_play_bench:
# lv2bench sends no events, so it would time a silent instrument).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
uri=urn:zt:morvenda2
bundle=build/lib/lv2/zt-morvenda2.lv2

info=$(LV2_PATH="$PWD/build/lib/lv2" lv2info "$uri")
echo "$info"
# The factory presets, as hosts list them: one indented line each under "Presets:".
presets=$(awk '/Presets:/ {on = 1; next} on && /^\t +[^ ]/ {n++; next} on {exit} END {print n + 0}' <<<"$info")
echo "lv2info lists $presets presets"
test "$presets" -ge 16

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
for f in manifest.ttl zt-morvenda2.ttl presets.ttl zt-morvenda2.so; do
  test -f "$prefix/lib/lv2/zt-morvenda2.lv2/$f"
done
LV2_PATH="$prefix/lib/lv2" lv2info "$uri" >/dev/null

# lv2_validate needs sord_validate (Debian's sordi); skipped where it cannot be installed.
if command -v sord_validate >/dev/null; then
  lv2_validate "$bundle"/*.ttl
else
  echo "lv2_validate skipped: sord_validate is not installed" >&2
fi

for block in 64 512; do
  build/bench/lv2_play_bench -b "$block" -n 480000
done
