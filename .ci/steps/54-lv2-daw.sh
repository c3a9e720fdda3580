#!/usr/bin/env bash
# The installed bundle, window and all, in a DAW without a display or a sound card: Ardour's
# headless session tool (ardour7-lua, on Ardour's "None (Dummy)" backend) creates a session with a
# MIDI track playing the instrument by its URI, reads back its name and every control's default,
# loads a factory preset through Ardour, and saves the session; a second run loads the saved
# session, finds the preset's values in the instrument, and plays a note on it, measured by the
# track's meter.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${MORVENDA_DEPS_INSTALLED:-}" ] || bash scripts/deps.sh  # once per CI run (.ci/run)
# This step's own package: Debian's Ardour 7, for its session tool.
timeout 900 bash scripts/install-packages.sh ardour
timeout 600 cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
timeout 3600 cmake --build build -j"$(nproc)" >/dev/null
uri=urn:zt:morvenda2

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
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
