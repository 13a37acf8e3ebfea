#!/usr/bin/env bash
# Screenshots of the window: prepares the demo world of scripts/demo.sh (same database, anchor
# and simulator port), starts a virtual X display with a window manager and a tray host, runs
# `foxfetch --CurrentUser --NoMinimize` until its first download cycle has ended, then works the
# window by keyboard and writes PNG files into demo/screenshots/: main.png, options-download.png,
# options-characters.png, locations.png, about.png and tray.png (the whole screen with the window
# minimised into the notification area). Ends the program by File -> Exit, checks its exit status
# and stops everything it started.
set -euo pipefail
me=screenshot
# shellcheck source=scripts/demo-world.sh
source "$(dirname "$0")/demo-world.sh"
shots="$demo/screenshots"
cycle_timeout=${FOXFETCH_SCREENSHOT_CYCLE_TIMEOUT:-180}  # seconds for the first cycle
main_title="Ledgerfox Auto Data Downloader"

demo_build --screenshot
start=$(date +%s)
demo_database

work=$(mktemp -d)
xvfb_pid="" wm_pid="" tray_pid="" app_pid=""

# Ends one process this script started and collects it.
stop_process() {
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop_process "$app_pid"
  stop_process "$tray_pid"
  stop_process "$wm_pid"
  stop_process "$xvfb_pid"
  demo_stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$me: $*" >&2
  if [ -s "$work/foxfetch.out" ]; then
    echo "$me: foxfetch's output:" >&2
    sed 's/^/  /' "$work/foxfetch.out" >&2
  fi
  exit 1
}

# Polls a command every 0.1 s until it succeeds (status 0) or `seconds` pass (status 1).
poll() {
  local seconds=$1
  shift
  for _ in $(seq 1 $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
      fail "foxfetch ended unexpectedly"
    fi
    sleep 0.1
  done
  return 1
}
# Like poll, but a time-out ends the script with a message naming what did not come.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  poll "$seconds" "$@" || fail "no $what after $seconds s"
}

visible_window() { xdotool search --onlyvisible --name "^$1\$" | head -n1 | grep .; }
no_visible_window() { ! visible_window "$1"; }
# The window of a title, waited for (bounded); prints its id.
find_window() {
  wait_for 10 "window \"$1\"" visible_window "$1"
  visible_window "$1"
}
# The tray icon embedded in trayer's panel: prints "width height x y" of the first one.
tray_icon() {
  local panel
  panel=$(xdotool search --name '^panel$' | head -n1) || return 1
  xwininfo -id "$panel" -tree |
    sed -n 's/.*("foxfetch" .*  \([0-9]*\)x\([0-9]*\)[-+0-9]*  *+\(-\?[0-9]*\)+\(-\?[0-9]*\)$/\1 \2 \3 \4/p' |
    head -n1 | grep .
}
# Gives a window the focus and types keys into it.
keys() {
  local window=$1
  shift
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.3
  done
}
# Writes one window (with its frame) or the whole screen (root) as a PNG.
shot() {
  sleep 0.5  # the window paints after it is mapped
  if [ "$1" = root ]; then
    import -window root "$shots/$2"
  else
    import -frame -window "$1" "$shots/$2"
  fi
  echo "$me: $2 written"
}

# The virtual display, on a free number it chooses itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 10 "virtual display" test -s "$work/display"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
echo "$me: Xvfb on display $DISPLAY"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 "window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
xsetroot -solid '#4f6d8a'
trayer --edge bottom --align right --widthtype percent --width 100 --height 28 \
  --SetDockType true --SetPartialStrut true --transparent false --tint 0xd8d8d8 \
  >"$work/trayer.log" 2>&1 &
tray_pid=$!
wait_for 10 "tray host" sh -c 'xdotool search --name "^panel\$" | grep -q .'

demo_start_sim
demo_write_ini
demo_login

mkdir -p "$shots" "$work/config"
rm -f "$shots"/*.png
touch "$work/started"
echo "$me: starting foxfetch --CurrentUser --NoMinimize (XDG_DATA_HOME=$demo)"
# Window positions go to a throw-away settings folder: each run opens the window as a first start.
XDG_DATA_HOME="$demo" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
  "$build/foxfetch" --CurrentUser --NoMinimize >"$work/foxfetch.out" 2>&1 &
app_pid=$!

# The cycle has ended when this run's log shows the cache purge, the cycle's last step.
cycle_done() {
  find "$data/LOGS" -name 'LFXAD*.txt' -newer "$work/started" -print0 |
    xargs -0 -r grep -l 'cXMLCacheFile:ClearXMLCache->' | grep -q .
}
wait_for "$cycle_timeout" "end of the first download cycle in $data/LOGS" cycle_done
cycle_end=$(date +%s)
echo "$me: first cycle ended $((cycle_end - start)) s after the build"
main=$(find_window "$main_title")
sleep 6  # the status line clears after 5 s and shows the update attempts
shot "$main" main.png

keys "$main" Escape alt+x o  # pause: the Extras menu is enabled only while paused
options=$(find_window Options)
shot "$options" options-download.png
keys "$options" ctrl+Tab
shot "$options" options-characters.png
keys "$options" Escape
wait_for 10 "closing of Options" no_visible_window Options

keys "$main" alt+f Right Right Return
locations=$(find_window "Application storage locations")
shot "$locations" locations.png
keys "$locations" Escape
wait_for 10 "closing of the locations window" no_visible_window "Application storage locations"

keys "$main" alt+f Right Right Down Return
about=$(find_window "Info about Foxfetch")
shot "$about" about.png
keys "$about" Escape
wait_for 10 "closing of the about window" no_visible_window "Info about Foxfetch"

# Minimised, the window hides in the notification area; a left click on the icon restores it.
tray_shot=0
xdotool windowminimize "$main"
if poll 10 tray_icon && poll 5 no_visible_window "$main_title"; then
  shot root tray.png
  tray_shot=1
  read -r width height x y < <(tray_icon)
  xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click 1
fi
if ! poll 10 visible_window "$main_title"; then
  echo "$me: the window did not come back from the notification area; mapping it" >&2
  xdotool windowmap "$main"
  wait_for 10 "mapped window" visible_window "$main_title"
fi
[ "$tray_shot" -eq 1 ] || echo "$me: no tray icon appeared; tray.png not written" >&2

echo "$me: File -> Exit"
keys "$main" alt+f x
exit_start=$(date +%s)
ended=0
for _ in $(seq 1 300); do
  kill -0 "$app_pid" 2>/dev/null || { ended=1; break; }
  sleep 0.1
done
[ "$ended" -eq 1 ] || fail "foxfetch did not end within 30 s of File -> Exit"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "foxfetch ended with exit status $status"
echo "$me: foxfetch ended with exit status 0, $(($(date +%s) - exit_start)) s after File -> Exit"

echo "$me: done in $(($(date +%s) - start)) s after the build; PNG files in $shots/:"
for file in "$shots"/*.png; do
  echo "  $file ($(identify -format '%wx%h' "$file"))"
done
