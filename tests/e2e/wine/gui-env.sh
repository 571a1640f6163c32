# Helpers for driving Windows windows under wine in a private X server.
# wine_test_begin NAME gui sources it and starts the X server; else source it
# after wine-env.sh and after wine_make_prefix (which unsets DISPLAY):
#
#   gui_start_x                     # Xvfb on a display it picks, 96 dpi; DISPLAY exported
#   win=$(gui_wait_window "Title")  # the X window of a visible wine window, by exact title
#   gui_click "$win" X Y            # click at window coordinates
#   gui_pixel "$win" X Y            # colour at window coordinates as RRGGBB
#   gui_shot "$win" FILE.png
#
# No window manager runs: a wine window's X window is its client area plus its
# menu bar, so coordinates are those of the client area below the menu bar.

GUI_XVFB_PID=

gui_start_x() {
  # Xvfb picks a free display itself and writes its number (no race with
  # another test starting one at the same time).
  local fifo n= _
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/mrx-xvfb.XXXXXX") && mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  GUI_XVFB_PID=$!
  read -r -t 20 n <"$fifo" || true
  rm -f "$fifo"
  [ -n "$n" ] || { echo "gui-env: Xvfb gave no display" >&2; return 1; }
  export DISPLAY=":$n"
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "gui-env: Xvfb did not start on $DISPLAY" >&2
  return 1
}

gui_stop_x() {
  if [ -n "$GUI_XVFB_PID" ]; then
    kill "$GUI_XVFB_PID" 2>/dev/null || true
    wait "$GUI_XVFB_PID" 2>/dev/null || true
  fi
  GUI_XVFB_PID=
}

# gui_wait_window TITLE [SECONDS]: prints the id of the visible window whose
# title is exactly TITLE.
gui_wait_window() {
  local title=$1 limit=${2:-30} w id _
  for _ in $(seq $((limit * 5))); do
    # (--name takes a regular expression: compare the titles instead)
    for id in $(xdotool search --name . 2>/dev/null); do
      w=$(xdotool getwindowname "$id" 2>/dev/null || true)
      [ "$w" = "$title" ] || continue
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
      echo "$id"
      return 0
    done
    sleep 0.2
  done
  return 1
}

# gui_wait_gone WINDOW [SECONDS]
gui_wait_gone() {
  local win=$1 limit=${2:-30} _
  for _ in $(seq $((limit * 5))); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$win" || return 0
    sleep 0.2
  done
  return 1
}

gui_click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

gui_pixel() {
  import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | tail -n 1 |
    grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr -d '#' | tr 'a-f' 'A-F'
}

gui_shot() {
  mkdir -p "$(dirname "$2")"
  import -window "$1" "$2"
}
