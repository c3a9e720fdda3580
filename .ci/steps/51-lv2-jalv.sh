#!/usr/bin/env bash
# Plays the instrument in jalv as docs/lv2.md says: a JACK server without a sound card, a MIDI
# loop (A4, half of every half second) into jalv running the bundle from the build tree, two
# seconds of its output recorded and measured, the presets its console lists, and a saved session
# (jalv -l) played in its tuning.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

dir=$(mktemp -d)
pids=()
# Clients first, each waited for, and the server last: a JACK client whose server goes away while
# it closes can hang in jack_client_close.
cleanup() {
  exec 3>&- 4>&- || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

wait_for_port() {
  for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  echo "no JACK port $1" >&2
  cat "$dir"/*.log >&2
  return 1
}

export JACK_DEFAULT_SERVER="morvenda-ci-$$"  # its own server, whatever else runs on the machine
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$dir/jackd.log" 2>&1 &
pids+=($!)
wait_for_port system:playback_1

# The console jalv reads commands from its standard input; a FIFO held open keeps it running.
mkfifo "$dir/commands"
# Line-buffered, so that its log shows what it printed while it still runs.
LV2_PATH="$PWD/build/lib/lv2" stdbuf -oL jalv -n synth urn:zt:morvenda2 <"$dir/commands" >"$dir/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$dir/commands"
echo "set gain -6" >&3
wait_for_port synth:out

jack_midiseq seq 24000 0 69 12000 >"$dir/seq.log" 2>&1 &
pids+=($!)
wait_for_port seq:out
jack_connect seq:out synth:events

jack_rec -f "$dir/out.wav" -d 2 synth:out >/dev/null 2>&1
# The factory presets, as jalv's console lists them (its prompt may lead the first line).
echo presets >&3
sleep 1
listed=$(grep -c "^\(> \)*urn:zt:morvenda2:preset:" "$dir/jalv.log" || true)
echo "jalv lists $listed presets"
test "$listed" -ge 16
peak=$(sox "$dir/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "jalv played the bundle: peak $peak over 2 s"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05 && p < 1.0) }'

# A saved session loads with its tuning: a state directory as jalv saves one, holding the tuning
# of a Scala file (its text inside, no file beside it) that raises A by 100 cents, and the sound
# of the fundamental alone. The loop's A4 then plays at 466.16 Hz instead of 440.
mkdir "$dir/session"
cat >"$dir/session/manifest.ttl" <<'EOF'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <urn:zt:morvenda2> ; rdfs:seeAlso <state.ttl> .
EOF
cat >"$dir/session/state.ttl" <<'EOF'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<>
  a pset:Preset ;
  lv2:appliesTo <urn:zt:morvenda2> ;
  lv2:port [ lv2:symbol "lowpass" ; pset:value 1.0 ] , [ lv2:symbol "strength" ; pset:value 0.0 ] ,
    [ lv2:symbol "shape" ; pset:value 1.0 ] , [ lv2:symbol "gain" ; pset:value -6.0 ] ;
  state:state [
    <urn:zt:morvenda2#tuningSource> "file" ;
    <urn:zt:morvenda2#tuning> "0 0 0 0 0 0 0 0 0 1000 0 0" ;
    <urn:zt:morvenda2#scalaName> "a-up.scl" ;
    <urn:zt:morvenda2#scalaText> "A up 100 cents\n12\n100\n200\n300\n400\n500\n600\n700\n800\n1000\n1000\n1100\n2/1\n"
  ] .
EOF
mkfifo "$dir/tuned-commands"
LV2_PATH="$PWD/build/lib/lv2" jalv -n tuned -l "$dir/session" urn:zt:morvenda2 <"$dir/tuned-commands" \
  >"$dir/tuned.log" 2>&1 &
pids+=($!)
exec 4>"$dir/tuned-commands"
wait_for_port tuned:out
jack_connect seq:out tuned:events
jack_rec -f "$dir/tuned.wav" -d 2 tuned:out >/dev/null 2>&1
frequency=$(sox "$dir/tuned.wav" -n stat 2>&1 | awk '/Rough.*frequency/ {print $3}')
echo "jalv played the saved session's tuning: A4 at about $frequency Hz"
awk -v f="$frequency" 'BEGIN { exit !(f > 460 && f < 472) }'
