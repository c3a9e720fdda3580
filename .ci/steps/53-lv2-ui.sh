#!/usr/bin/env bash
# Opens the instrument with its own window in jalv.gtk3 (which embeds X11 UIs through suil) on a
# virtual display, and looks at the window: the wave area holds a drawing, a drag of the Waveform
# slider with the mouse and a click on the preset button redraw it, the host holds the dragged value
# (in the state jalv saves), a Waveform the host sets draws another wave, a preset the host loads
# draws the button's, and a note played through JACK lights the strip of the plug-in's reports,
# where a saved session's Scala file is named. The first screenshot is kept as build/lv2-ui.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)

# This step's own packages: the virtual display, the screenshots and the mouse.
missing=()
for p in xvfb imagemagick xdotool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" \
    >/dev/null
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

dir=$(mktemp -d)
mkdir "$dir/home" "$dir/run"
pids=()
# The clients first, each waited for, then the JACK server, then the display.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    end_process "${pids[i]}"
  done
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "$1" >&2
  cat "$dir"/*.log >&2 || true
  exit 1
}

# The display, and the looks at the window's wave area.
source .ci/lib/lv2-window.sh
start_display 1024x768

export JACK_DEFAULT_SERVER="morvenda-ui-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$dir/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  jack_lsp 2>/dev/null | grep -qx system:playback_1 && break
  sleep 0.1
done

# Starts jalv.gtk3 with the given controls, the one jalv running, and waits for the window to be
# mapped (a screenshot of an unmapped window fails): its id
# in $window.
open_window() {
  local name=$1
  shift
  # In a folder and home of its own, where GTK's file dialog starts and keeps its recent files.
  (cd "$dir/run" && HOME="$dir/home" GSETTINGS_BACKEND=memory LV2_PATH="$OLDPWD/build/lib/lv2" \
    exec jalv.gtk3 --jack-name "$name" "$@" urn:zt:morvenda2) >"$dir/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --classname morvenda2-ui 2>/dev/null | head -n1 || true)
    if [ -n "$window" ]; then
      return 0
    fi
    sleep 0.1
  done
  fail "jalv.gtk3 opened no window of the instrument"
}

# Ends the one jalv running, and waits for its window to go, so that a search finds the next one.
close_window() {
  end_process "${pids[-1]}"
  unset 'pids[-1]'
  for _ in $(seq 100); do
    [ -z "$(xdotool search --classname morvenda2-ui 2>/dev/null || true)" ] && return 0
    sleep 0.1
  done
  fail "the instrument's window stays open after jalv.gtk3 ended"
}

# The first factory preset's name, as the bundle's manifest lists it.
first_preset=$(grep -o -m1 'urn:zt:morvenda2:preset:[a-z0-9-]*' build/lib/lv2/zt-morvenda2.lv2/manifest.ttl)
first_preset=${first_preset##*:}

open_window ui-default
first=$window
wait_for_drawing "$first" "$dir/default.png"
import -window "$first" build/lv2-ui.png
echo "the window draws the wave: $(colours "$dir/default.png") colours in its wave area"

drag_waveform "$first"
wait_for_change "$first" "$dir/default.png" "a drag of the Waveform slider does not redraw the wave"
echo "a drag of the Waveform slider redraws the wave"
cp "$dir/now.png" "$dir/dragged.png"

# The host holds the dragged value: jalv saves its state (Ctrl+S, the folder's path typed into its
# dialog, where it starts in jalv's folder), which lists every port as the host holds it. Half the bar is half of 0..254. jalv's
# top-level window is of its class and named after the plug-in.
top=""
for w in $(xdotool search --onlyvisible --classname '^jalv\.gtk3$'); do
  [ "$(xdotool getwindowname "$w")" = "zt morvenda2" ] && top=$w
done
[ -n "$top" ] || fail "no top-level window of jalv.gtk3"
# Polled: the dialog takes keys some time after it shows, and its entry's completion can take a
# Return, so Return is pressed until the dialog goes. The state is whole once it names the port.
# A dialog left open would keep jalv from ending, so it is opened once.
dialog=""
xdotool windowfocus --sync "$top" key --clearmodifiers ctrl+s
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name '^Save State$' 2>/dev/null | head -n1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "jalv.gtk3 opened no dialog to save its state"
sleep 0.5
xdotool windowfocus --sync "$dialog" type --delay 20 saved
held=""
for _ in $(seq 100); do
  # The dialog may go between the search and the keys.
  if xdotool search --onlyvisible --name '^Save State$' >/dev/null 2>&1; then
    xdotool windowfocus --sync "$dialog" key Return 2>/dev/null || true
  fi
  held=$(awk '/lv2:symbol "waveform"/ { getline; print $2 }' "$dir/run/saved/state.ttl" 2>/dev/null || true)
  [ -n "$held" ] && break
  sleep 0.5
done
[ "$held" = "127.0" ] || fail "after the drag the host holds Waveform '${held}', not 127"
echo "after the drag the host holds Waveform $held"

# The preset selector's next button (at the right end of the top row) writes the first preset.
xdotool mousemove --window "$first" "$(at 709)" "$(at 17)" click 1
wait_for_change "$first" "$dir/dragged.png" "the preset button does not redraw the wave"
echo "the preset button draws the first preset's wave"
cp "$dir/now.png" "$dir/first-preset.png"

close_window
open_window ui-waveform -c waveform=190
second=$window
wait_for_drawing "$second" "$dir/190.png"
n=$(differing "$dir/default.png" "$dir/190.png")
((n > 200)) || fail "Waveform 190 from the host draws the same wave as the default ($n pixels differ)"
echo "Waveform 190 from the host draws another wave: $n pixels differ"

# The host loads the first preset (jalv -p): the window draws what the button drew.
close_window
open_window ui-preset -p "urn:zt:morvenda2:preset:$first_preset"
third=$window
# Polled: the window may draw once before the host's values arrive.
for _ in $(seq 100); do
  wave_shot "$third" "$dir/host-preset.png"
  n=$(differing "$dir/first-preset.png" "$dir/host-preset.png")
  ((n < 50)) && break
  sleep 0.1
done
((n < 50)) || fail "the preset the host loads draws another wave than the button's ($n pixels differ)"
echo "the preset $first_preset loaded by the host draws the button's wave"

# The plug-in's reports reach the window: a note from a MIDI loop through JACK (A4, most of every
# half second) lights its key and fills the meter in the strip along the window's foot.
# The loop starts first, unconnected, so that the window's jalv stays the last one started; it is
# ended after the windows, before the JACK server (the first two started: the display, the server).
jack_midiseq ui-seq 24000 0 69 20000 >"$dir/seq.log" 2>&1 &
pids=("${pids[@]:0:2}" "$!" "${pids[@]:2}")
for _ in $(seq 100); do
  jack_lsp 2>/dev/null | grep -qx ui-seq:out && break
  sleep 0.1
done
close_window
open_window ui-notes
notes=$window
wait_for_drawing "$notes" "$dir/notes-wave.png"
area_shot "$notes" "$dir/silent.png" "${strip[@]}"
jack_connect ui-seq:out ui-notes:events
wait_for_area_change "$notes" "$dir/silent.png" 50 "a note played through JACK does not show in the window's strip" \
  "${strip[@]}"
echo "a note played through JACK shows in the window's strip: $n pixels differ"

# A saved session's Scala file (its text inside the state, as jalv saves one) is named in the strip:
# the plug-in answers the window's patch:Get with the name.
area_shot "$notes" "$dir/no-names.png" "${names[@]}"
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
  state:state [
    <urn:zt:morvenda2#tuningSource> "file" ;
    <urn:zt:morvenda2#tuning> "0 0 0 0 0 0 0 0 0 1000 0 0" ;
    <urn:zt:morvenda2#scalaName> "a-up.scl" ;
    <urn:zt:morvenda2#scalaText> "A up 100 cents\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n1000.0\n1000.0\n1100.0\n2/1\n"
  ] .
EOF
close_window
open_window ui-session -l "$dir/session"
session=$window
wait_for_drawing "$session" "$dir/session-wave.png"
wait_for_area_change "$session" "$dir/no-names.png" 50 "the saved session's Scala file is not named in the window" \
  "${names[@]}"
echo "the saved session's Scala file is named in the window: $n pixels differ"
