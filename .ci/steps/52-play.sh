#!/usr/bin/env bash
# tickhost play on a JACK server without a sound card: the playing tests, which the test command
# skips where no server runs, here with one, and a play of the demo song's opening as the README
# gives it, and the end of the example MIDI file. None of them may be skipped here.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

dir=$(mktemp -d)
jackd_pid=""
cleanup() {
  if [ -n "$jackd_pid" ]; then kill "$jackd_pid" 2>/dev/null || true; wait "$jackd_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="morvenda-play-$$"  # its own server, whatever else runs on the machine
export JACK_NO_START_SERVER=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$dir/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do
  jack_lsp 2>/dev/null | grep -qx system:playback_1 && break
  sleep 0.1
done
jack_lsp 2>/dev/null | grep -qx system:playback_1 || { cat "$dir/jackd.log" >&2; exit 1; }

# One at a time: each test plays in real time on the one server.
build/tests/tickhost_play_cli_tests | tee "$dir/tests.log"
build/tests/play_realtime_tests | tee -a "$dir/tests.log"
if grep -q '^\[  SKIPPED \]' "$dir/tests.log"; then
  echo "52-play: playing tests were skipped although a JACK server runs" >&2
  exit 1
fi

# The README's command, the first pattern only, on the server's own outputs.
build/tickhost/tickhost play examples/demo.song --start 1 --tail 1 </dev/null 2>"$dir/play.log" &
play_pid=$!
sleep 3
kill -INT "$play_pid"
status=0
wait "$play_pid" || status=$?
cat "$dir/play.log" >&2
test "$status" -eq 130
grep -q 'demo.song: stopped after .* on JACK "system" at 48000 Hz' "$dir/play.log"

# A MIDI file's last two seconds, to its end.
timeout 30 build/tickhost/tickhost play examples/arpeggio.mid --start 8 --tail 1 </dev/null 2>"$dir/midi.log"
cat "$dir/midi.log" >&2
grep -q 'arpeggio.mid: played .* on JACK "system" at 48000 Hz .* 0 underruns' "$dir/midi.log"
