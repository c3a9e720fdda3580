# shellcheck shell=bash disable=SC2154  # $dir comes from the step that sources this
# What the steps that open the instrument's window in a host share (sourced, not run): a virtual
# display, and looks at the window's wave area in screenshots. The step defines $dir (a scratch
# folder), the array pids (what its clean-up ends, last first) and fail MESSAGE.

# The window's logical size and its wave area (lv2/ui/instrument_view.h), and the meter and the
# keyboard of the strip along its foot, and the tuning files' names above them (lv2/ui/meter_view.h).
view_width=732
wave=(12 32 340 160)
# shellcheck disable=SC2034  # the strip and the names are looked at by the steps
strip=(12 536 708 36)
# shellcheck disable=SC2034
names=(12 516 708 16)

# Ends process $1 and its children: asked first, killed if it is still there 10 s later (a host
# with a dialog open may not end when asked), and waited for.
end_process() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  pkill -KILL -P "$1" 2>/dev/null || true
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# A display of its own at SIZE (WxH): Xvfb picks a free number and writes it to the descriptor it
# is given; exports DISPLAY.
start_display() {
  Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp 5>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  [ -s "$dir/display" ] || fail "Xvfb gave no display"
  DISPLAY=":$(head -n1 "$dir/display")"
  export DISPLAY
}

# The area X Y WIDTH HEIGHT ($3 to $6, logical pixels) of a screenshot of window $1 into file $2, at
# the window's scale.
area_shot() {
  local width
  width=$(xwininfo -id "$1" | awk '/Width:/ {print $2}')
  import -window "$1" "$dir/full.png"
  local geometry
  geometry=$(awk -v w="$width" -v vw="$view_width" -v x="$3" -v y="$4" -v ww="$5" -v wh="$6" \
    'BEGIN { s = w / vw; printf "%dx%d+%d+%d", ww * s, wh * s, x * s, y * s }')
  convert "$dir/full.png" -crop "$geometry" +repage "$2"
}
wave_shot() { area_shot "$1" "$2" "${wave[@]}"; }

colours() { convert "$1" -format %k info:; }
# How many pixels two pictures of the same size differ in (compare prints it on stderr).
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# Drawn once the area holds more than the panel's colour: polled, a first frame may be empty.
wait_for_drawing() {
  for _ in $(seq 100); do
    wave_shot "$1" "$2"
    (($(colours "$2") > 20)) && return 0
    sleep 0.1
  done
  fail "the window's wave area stays empty ($(colours "$2") colours)"
}

# Until the area X Y WIDTH HEIGHT ($5 to $8) of window $1 differs from picture $2 in more than $3
# pixels (left in $n), or fails with $4.
wait_for_area_change() {
  n=0
  for _ in $(seq 100); do
    area_shot "$1" "$dir/now.png" "${@:5:4}"
    n=$(differing "$2" "$dir/now.png")
    ((n > $3)) && return 0
    sleep 0.1
  done
  fail "$4 ($n pixels differ)"
}

# Until the wave area differs from $2 in more than 200 pixels, or fails with $3.
wait_for_change() { wait_for_area_change "$1" "$2" 200 "$3" "${wave[@]}"; }

# The window's scale (its width over the logical one) into $scale; at V prints V at that scale.
window_scale() {
  scale=$(xwininfo -id "$1" | awk -v vw="$view_width" '/Width:/ {print $2 / vw}')
}
at() { awk -v s="$scale" -v v="$1" 'BEGIN { printf "%d", v * s }'; }

# The mouse drags the Waveform slider of window $1 (the first one, its bar at 314..324) half its
# width to the right.
drag_waveform() {
  window_scale "$1"
  xdotool mousemove --window "$1" "$(at 14)" "$(at 318)" mousedown 1 \
    mousemove --window "$1" "$(at 56)" "$(at 318)" mousemove --window "$1" "$(at 98)" "$(at 318)" mouseup 1
}
