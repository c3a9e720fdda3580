#!/usr/bin/env bash
# The installed bundle, window and all, in a DAW without a sound card: Ardour's headless session
# tool (ardour7-lua, on Ardour's "None (Dummy)" backend) creates a session with a MIDI track
# playing the instrument by its URI, reads back its name and every control's default, loads a
# factory preset through Ardour, and saves the session; a second run loads the saved session,
# finds the preset's values in the instrument, and plays a note on it, measured by the track's
# meter. Then Ardour itself opens the session on a virtual display with the instrument's window
# embedded in its own: the wave area is drawn, a drag of the Waveform slider redraws it, and the
# session Ardour saves holds the dragged value. The window's screenshot is kept as
# build/lv2-ui-ardour.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
# This step's own packages: Debian's Ardour 7, the virtual display, the screenshots and the mouse.
timeout 900 bash scripts/install-packages.sh ardour xvfb imagemagick xdotool
timeout 600 cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
timeout 3600 cmake --build build -j"$(nproc)" >/dev/null
uri=urn:zt:morvenda2

dir=$(mktemp -d)
pids=()
# Ardour first, then the display. Ardour closes within a few seconds of SIGTERM; one that takes
# more than 10 is ended for good, with the timeout that runs it.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    end_process "${pids[i]}"
  done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "$1" >&2
  exit 1
}
timeout 300 cmake --install build --prefix "$dir/prefix" >/dev/null
bundle="$dir/prefix/lib/lv2/zt-morvenda2.lv2"
test -f "$bundle/zt-morvenda2-ui.so" || { echo "the installed bundle has no window" >&2; exit 1; }
# With the system's bundles, as a user's LV2_PATH has them: without LV2's own vocabulary lilv
# does not know that lv2:InstrumentPlugin is an instrument.
export LV2_PATH="$dir/prefix/lib/lv2:/usr/lib/lv2"
# Ardour's settings and plug-in cache go there too, not into the user's home.
export XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"

# What the session tool must read back: every control input's name and default as lilv gives
# them (lv2info's Name: and Default: lines), and a factory preset that sets another Waveform than
# the default, with that value.
LV2_PATH="$dir/prefix/lib/lv2" timeout 60 lv2info "$uri" >"$dir/lv2info.txt"
awk '/^\tPort [0-9]+:/ {input = 0; name = ""}
     /lv2core#InputPort/ {input = 1}
     /^\t\tName:/ {sub(/^\t\tName: +/, ""); name = $0}
     /^\t\tDefault:/ && input && name != "" {print name "\t" $2}' "$dir/lv2info.txt" >"$dir/defaults.tsv"
awk '/rdfs:label/ {label = $0; sub(/^[^"]*"/, "", label); sub(/".*$/, "", label)}
     /lv2:symbol "waveform"/ {v = $0; sub(/^.*pset:value /, "", v); sub(/ .*$/, "", v)
                              if (v + 0 != 0) {print label "\t" v; exit}}' \
  "$bundle/presets.ttl" >"$dir/preset.tsv"
test -s "$dir/preset.tsv" || { echo "no factory preset with a Waveform other than 0" >&2; exit 1; }
echo "lilv lists $(wc -l <"$dir/defaults.tsv") controls; the preset: $(tr '\t' '=' <"$dir/preset.tsv")"

cat >"$dir/session.lua" <<'EOF'
-- ardour7-lua SCRIPT MODE SESSION_DIR URI DEFAULTS PRESET; MODE is "create" or "load".
local mode, session_dir, uri, defaults_file, preset_file = arg[1], arg[2], arg[3], arg[4], arg[5]
-- A Lua error ends the tool with status 1 through its own clean-up (os.exit can crash it while
-- the engine runs); lines go out as they are printed, so that a log shows how far it came.
local function fail(message) error("FAIL: " .. message, 0) end
io.stdout:setvbuf("line")
local function tsv(path)
  local rows = {}
  for line in io.lines(path) do
    local name, value = line:match("^(.-)\t(.*)$")
    rows[#rows + 1] = { name = name, value = tonumber(value) }
  end
  return rows
end

if not AudioEngine:set_backend("None (Dummy)", "", "") then fail("no dummy backend") end
local session
if mode == "create" then
  session = create_session(session_dir, "morvenda", 48000)
else
  session = load_session(session_dir, "morvenda")
end
if not session then fail("the session tool could not " .. mode .. " the session") end

local plugin, insert
if mode == "create" then
  local info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
  if info:isnil() then fail("Ardour finds no LV2 plug-in " .. uri) end
  if not info:is_instrument() then fail("Ardour does not take " .. info.name .. " for an instrument") end
  local tracks = session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Morvenda",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  if tracks:size() ~= 1 then fail("no MIDI track was made") end
end
local track = session:route_by_name("Morvenda")
if track:isnil() then fail("the session has no track Morvenda") end
local instrument = track:the_instrument()
if instrument:isnil() then fail("the track has no instrument") end
insert = instrument:to_insert()
plugin = insert:plugin(0)
if plugin:unique_id() ~= uri then fail("the track's instrument is " .. plugin:unique_id()) end
print(string.format("%s: the track plays %s (%s), %d ports", mode, plugin:name(), plugin:unique_id(),
  plugin:parameter_count()))
-- Ardour's GUI names a plug-in's window by the route's and the processor's ids.
print(string.format("ids: %s %s", track:to_stateful():id():to_s(), instrument:to_stateful():id():to_s()))

-- The control inputs by name, each with its value: nth_parameter counts control ports only.
local function controls()
  local values, order, n = {}, {}, 0
  while true do
    local id, refs = plugin:nth_parameter(n, true)
    if not refs[2] then break end
    if plugin:parameter_is_input(id) and plugin:parameter_is_control(id) then
      local label = plugin:parameter_label(id)
      values[label] = ARDOUR.LuaAPI.get_plugin_insert_param(insert, n, true)
      order[#order + 1] = label
    end
    n = n + 1
  end
  return values, order
end

local preset = tsv(preset_file)[1]
local values, order = controls()
if mode == "create" then
  local expected = tsv(defaults_file)
  if #order ~= #expected then fail(string.format("Ardour reads %d controls, lilv lists %d", #order, #expected)) end
  for i, row in ipairs(expected) do
    if order[i] ~= row.name then fail(string.format("control %d is %s, not %s", i, tostring(order[i]), row.name)) end
    if math.abs(values[row.name] - row.value) > 1e-6 then
      fail(string.format("%s starts at %g, not its default %g", row.name, values[row.name], row.value))
    end
  end
  print(string.format("create: all %d controls read back with their names and defaults", #order))
  local record = plugin:preset_by_label(preset.name)
  if not record or not record.valid then fail("Ardour lists no preset " .. preset.name) end
  if not plugin:load_preset(record) then fail("Ardour could not load the preset " .. preset.name) end
  -- The preset's values reach the controls through the session's own thread: wait for them.
  for _ = 1, 100 do
    values = controls()
    if values["Waveform"] == preset.value then break end
    ARDOUR.LuaAPI.usleep(20000)
  end
end
if values["Waveform"] ~= preset.value then
  fail(string.format("%s: Waveform is %g, not the preset %s's %g", mode, values["Waveform"], preset.name, preset.value))
end
print(string.format("%s: Waveform is %g, the preset %s's", mode, values["Waveform"], preset.name))

if mode == "load" then
  -- A note straight into the instrument, as a MIDI keyboard plays it with the transport stopped;
  -- the meter's highest sample since its reset, on both outputs.
  local function send(status, key, velocity)
    local parser = ARDOUR.RawMidiParser()
    parser:process_byte(status)
    parser:process_byte(key)
    if not parser:process_byte(velocity) then fail("the MIDI parser took no message") end
    if not insert:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer()) then
      fail("the instrument took no MIDI event")
    end
  end
  -- The meter's channels: the track's MIDI first, then the instrument's audio, each in dBFS.
  local meter = track:peak_meter()
  local streams = meter:input_streams()
  local function highest(seconds)
    local level = -math.huge
    for _ = 1, math.floor(seconds / 0.02) do
      for channel = streams:n_midi(), streams:n_midi() + streams:n_audio() - 1 do
        level = math.max(level, meter:meter_level(channel, ARDOUR.MeterType.MeterPeak))
      end
      ARDOUR.LuaAPI.usleep(20000)
    end
    return level
  end
  if streams:n_audio() < 1 then fail("the track's meter has no audio channel") end
  local silence = highest(0.3)
  if silence > -120 then fail(string.format("the track sounds before a note: %.1f dBFS", silence)) end
  send(0x90, 69, 100)
  local peak = highest(0.5)
  send(0x80, 69, 0)
  print(string.format("load: A4 at velocity 100 peaks at %.1f dBFS on the track's meter (silent before it)", peak))
  -- One note at the default gain peaks near -16 dBFS (docs/lv2.md).
  if not (peak > -40 and peak < -3) then fail("the note's peak is out of range") end
end

if mode == "create" then
  session:save_state("", false, false, false, false, false)
end
close_session()
print(mode .. ": OK")
EOF

session="$dir/session"
run() {
  if ! timeout 120 ardour7-lua "$dir/session.lua" "$1" "$session" "$uri" "$dir/defaults.tsv" "$dir/preset.tsv" \
    >"$dir/$1.log" 2>&1; then
    cat "$dir/$1.log" >&2
    echo "ardour7-lua failed to $1 the session" >&2
    exit 1
  fi
  grep -E "^$1: " "$dir/$1.log"
  grep -qx "$1: OK" "$dir/$1.log"
}
run create
grep -q "unique-id=\"$uri\"" "$session/morvenda.ardour" || { echo "the saved session holds no $uri" >&2; exit 1; }
echo "the saved session holds the instrument"
run load

# Ardour's own window, on a virtual display: a copy of the saved session whose state says that the
# instrument's window was open (as Ardour saves it), and Ardour's settings for a machine without a
# sound card: its dummy backend shown and started at once, and no first-run wizard.
ids=$(sed -n 's/^ids: //p' "$dir/create.log")
cp -r "$session" "$dir/gui-session"
window_state="<Window name=\"P-${ids// /-}\" visible=\"1\" x-off=\"0\" y-off=\"0\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/>"
sed -i "s|^</Session>\$|  <Extra><UI>$window_state</UI></Extra>\n</Session>|" "$dir/gui-session/morvenda.ardour"
mkdir -p "$dir/home/.config/ardour7"
touch "$dir/home/.config/ardour7/.a7"
cat >"$dir/home/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
          sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input=""
          lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

# The display, and the looks at the window's wave area as in the jalv.gtk3 step.
source .ci/lib/lv2-window.sh
start_display 1280x900

HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
  timeout 300 ardour -n -a "$dir/gui-session/morvenda.ardour" >"$dir/ardour.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --classname morvenda2-ui 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  import -window root build/lv2-ui-ardour-failed.png || true
  tail -n 30 "$dir/ardour.log" >&2
  fail "Ardour opened no window of the instrument (the screen is in build/lv2-ui-ardour-failed.png)"
fi
# Embedded: the instrument's window sits inside Ardour's plug-in window, not on the root.
parent_of() { xwininfo -tree -id "$1" | awk '/Parent window id:/ {print $4}'; }
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
frame=$window
while [ "$(parent_of "$frame")" != "$root" ]; do
  frame=$(parent_of "$frame")
done
[ "$frame" != "$window" ] || fail "the instrument's window is not embedded in Ardour's"
title=$(xwininfo -id "$frame" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
echo "Ardour embeds the instrument's window in its window \"$title\""

# The wave area: drawn, and redrawn by a drag of the Waveform slider.
wait_for_drawing "$window" "$dir/default.png"
import -window "$frame" build/lv2-ui-ardour.png
echo "the window draws the wave in Ardour: $(colours "$dir/default.png") colours in its wave area"
drag_waveform "$window"
wait_for_change "$window" "$dir/default.png" "a drag of the Waveform slider does not redraw the wave in Ardour"
echo "a drag of the Waveform slider redraws the wave in Ardour"

# The host has the dragged value: Ardour saves the session (Ctrl+S) with the Waveform port moved.
main=$(xdotool search --onlyvisible --name ' - Ardour$' | head -n1)
[ -n "$main" ] || fail "no main window of Ardour"
before=$(md5sum <"$dir/gui-session/morvenda.ardour")
saved=""
for _ in $(seq 20); do
  xdotool windowfocus "$main" key --window "$main" ctrl+s
  sleep 0.5
  [ "$(md5sum <"$dir/gui-session/morvenda.ardour")" != "$before" ] && saved=1 && break
done
[ -n "$saved" ] || fail "Ardour did not save the session"
waveform=$(sed -n 's/.*symbol="waveform" value="\([-0-9.e]*\)".*/\1/p' "$dir/gui-session/morvenda.ardour" | head -n1)
preset_waveform=$(cut -f2 "$dir/preset.tsv")
echo "Ardour saved Waveform $waveform after the drag (the session had $preset_waveform)"
awk -v w="$waveform" -v p="$preset_waveform" 'BEGIN { exit !(w != "" && w + 0 != p + 0) }' ||
  fail "the drag did not reach Ardour's Waveform port"
