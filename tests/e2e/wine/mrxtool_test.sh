#!/usr/bin/env bash
# mrxtool.exe under wine, driven with xdotool in a private X server: the
# update window with its exact title, an instrument whose COM port is mrxsim's
# pty (USB keys of VID_36AF&PID_0101&MI_00 in the registry), the latency
# refusal in a message box, an Update with the sample loadfile to the green
# indicator and a report with CR LF, then Settings > Setup: the open sequence
# reaches the simulator, and so does a spinner step. Screenshots of both
# windows go to SHOT_DIR (win32-*.png).
#
#   mrxtool_test.sh MRXTOOL_EXE MRXSIM SAMPLE_SREC SHOT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
sim=$2
sample=$(realpath "$3")
shots=$4
. "$here/wine-env.sh"

# What fail shows besides its message: the ends of mrxsim's and wine's
# stderr, and the window as it was.
show_failure() {
  [ -f "${work:-}/port.err" ] && tail -n 40 "$work/port.err" | sed 's/^/  mrxsim: /' >&2
  [ -f "${work:-}/wine.err" ] && grep -v '^[0-9a-f]*:fixme' "$work/wine.err" | tail -n 20 |
    sed 's/^/  wine: /' >&2
  [ -n "${main:-}" ] && gui_shot "$main" "$shots/win32-failure.png" 2>/dev/null &&
    echo "  window at failure: $shots/win32-failure.png" >&2
}

wine_need_build "$exe"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (run scripts/install-deps)" >&2; exit 1; }
done
WINE_TEST_ON_FAIL=show_failure
wine_test_begin tool gui persistent

mrxsim_start "$sim" "$work/port" --trace || fail "mrxsim made no pty"
wine_map_com COM5 "$work/port" || fail "COM5 not mapped"

# The instrument's USB interface on COM5, and an FTDI entry for it whose
# latency timer is too high at first.
SC='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
ENUM='HKLM\SYSTEM\CurrentControlSet\Enum'
"$WINE" reg delete "$SC" /va /f >/dev/null 2>&1 || true
wine_reg_add "$SC" '\Device\USBSER000' COM5
wine_reg_add "$ENUM\\USB\\VID_36AF&PID_0101&MI_00\\7&1a2b&0&0000\\Device Parameters" PortName COM5
ftdi="$ENUM\\FTDIBUS\\VID_0403+PID_6001+MRX5TEST\\0000\\Device Parameters"
wine_reg_add "$ftdi" PortName COM5
wine_reg_add "$ftdi" LatencyTimer 16 REG_DWORD

mkdir -p "$work/w/report" "$work/w/loadfile"
cp "$sample" "$work/w/loadfile/"
(cd "$work/w" && WINEDEBUG=+msgbox exec "$WINE" "$exe" >"$work/wine.out" 2>"$work/wine.err") &

main=$(gui_wait_window "MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)" 60) ||
  fail "no window titled exactly 'MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)'"
echo "ok: the update window and its title"
sleep 1
height=$(xwininfo -id "$main" | awk '/Height:/ {print $2}')
width=$(xwininfo -id "$main" | awk '/Width:/ {print $2}')
[ "$width" = 646 ] || fail "client width $width, want 646"
menu=$((height - 412))
[ "$menu" -gt 10 ] && [ "$menu" -lt 40 ] || fail "menu bar $menu pixels high: client area not 412"
gui_shot "$main" "$shots/win32-idle.png"

echo "--- the anchors: 200 x 100 pixels larger"
face=$(gui_pixel "$main" 300 $((menu + 402)))   # below the progress bar
bar=$(gui_pixel "$main" 600 $((menu + 384)))    # inside it
[ "$face" != "$bar" ] || fail "the progress bar does not show ($bar)"
xdotool windowsize "$main" $((width + 200)) $((height + 100))
sleep 1.5
gui_shot "$main" "$shots/win32-larger.png"
# The progress bar keeps its distance to the bottom and the right edge.
[ "$(gui_pixel "$main" 800 $((menu + 484)))" = "$bar" ] || fail "the progress bar did not follow (win32-larger.png)"
[ "$(gui_pixel "$main" 300 $((menu + 467)))" = "$face" ] ||
  fail "no gap between the log pane and the progress bar (win32-larger.png)"
xdotool windowsize "$main" "$width" "$height"
sleep 1
echo "ok: the controls follow their anchors"

# Texts shown in message boxes, from wine's trace.
boxes() { grep -a 'msgbox' "$work/wine.err" || true; }

echo "--- Util > CreateS0: the question, then the loadfile dialog, cancelled"
xdotool windowfocus --sync "$main"
xdotool key --window "$main" alt+u
sleep 0.5
xdotool key Return
box=$(gui_wait_window "load address setting" 10) || fail "no CreateS0 question"
# The program's own texts are UTF-8: the o with diaeresis arrives whole.
boxes | grep -q 'No f\\00f6r boot-loader (mrx_xx_blx)' || fail "the question reads: $(boxes | tail -n 1)"
xdotool windowfocus --sync "$box" key Return
dialog=$(gui_wait_window "Select MRX5 Loadfile for update (.srec)" 20) || fail "no loadfile dialog"
sleep 0.5
xdotool windowfocus --sync "$dialog" key Escape
gui_wait_gone "$dialog" 10 || fail "the dialog stayed"
echo "ok: CreateS0 asks and cancels"

echo "--- Update refused: latency timer 16 ms"
gui_click "$main" 68 $((menu + 384))
for _ in $(seq 50); do boxes | grep -q "latency timer" && break; sleep 0.2; done
boxes | grep -q "Set COM5 'latency timer' value to 1ms" || fail "no latency message box: $(boxes)"
box=$(gui_wait_window "Bad USB Serial Port 'latency timer' value" 10) || fail "no latency box window"
xdotool windowfocus --sync "$box" key Return
gui_wait_gone "$box" 10 || fail "the message box stayed"
echo "ok: latency refusal"

echo "--- Update with the sample loadfile"
wine_reg_add "$ftdi" LatencyTimer 1 REG_DWORD
gui_click "$main" 68 $((menu + 384))
dialog=$(gui_wait_window "Select MRX5 Loadfile for update (.srec)" 20) || fail "no loadfile dialog; windows: $(for i in $(xdotool search --name . 2>/dev/null); do printf "[%s] " "$(xdotool getwindowname $i)"; done)"
sleep 0.5
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$(basename "$sample")"
xdotool key Return
green=
for _ in $(seq 600); do
  c=$(gui_pixel "$main" 68 $((menu + 268)) || true)
  case "$c" in
    00FF00) green=1; break ;;
    FF0000) fail "red indicator" ;;
  esac
  sleep 0.25
done
[ -n "$green" ] || fail "no green indicator after 150 s"
sleep 0.5
gui_shot "$main" "$shots/win32-success.png"
reports=("$work"/w/report/fwupdate_*.txt)
[ "${#reports[@]}" = 1 ] && [ -f "${reports[0]}" ] || fail "no single report in report\\"
report=${reports[0]}
tr -d '\r' <"$report" | grep -qx 'done: update successful' || fail "no success line in the report"
[ "$(grep -c $'\r$' "$report")" = "$(wc -l <"$report")" ] || fail "a report line without CR LF"
last=$(tail -n 1 "$report")
case "$last" in
  "report: "*"\\w\\report\\$(basename "$report")"$'\r') ;;
  *) fail "last report line: $(printf '%s' "$last" | cat -A)" ;;
esac
echo "ok: update to the green indicator, report $(basename "$report")"

echo "--- Settings > Setup"
trace() { grep -a '^mrxsim: <' "$work/port.err" || true; }
# Waits until the simulator has received nothing new for a second and a half.
quiet() {
  local before after _
  for _ in $(seq 60); do
    before=$(trace | wc -l)
    sleep 1.5
    after=$(trace | wc -l)
    [ "$before" = "$after" ] && return 0
  done
  return 1
}
quiet || fail "the simulator kept receiving after the update"
mark=$(trace | wc -l)
xdotool windowfocus --sync "$main"
xdotool key --window "$main" alt+s
sleep 0.5
xdotool key Return
settings=$(gui_wait_window "MRX5-V01 Settings" 20) || fail "no window titled exactly 'MRX5-V01 Settings'"
quiet || fail "the open sequence did not end"
sent=$(trace | tail -n +$((mark + 1)) | sed 's/^mrxsim: < //')
[ "$(printf '%s\n' "$sent" | head -n 1)" = "md mach" ] ||
  fail "the open sequence did not start with md mach: $(printf '%s' "$sent" | head -n 3)"
for cmd in "gu alt" "gu roc" "ga alth" "gf dat" "gv resp" "gt top 1" "gt amb 2"; do
  printf '%s\n' "$sent" | grep -qx "$cmd" || fail "the upload did not send '$cmd'"
done
sw=$(xwininfo -id "$settings" | awk '/Width:/ {print $2}')
sh=$(xwininfo -id "$settings" | awk '/Height:/ {print $2}')
[ "$sw x $sh" = "647 x 533" ] || fail "settings client area $sw x $sh, want 647 x 533"
gui_shot "$settings" "$shots/win32-settings.png"
echo "ok: the settings window and the open sequence"

echo "--- a spinner step: DAT up"
dat=$(printf '%s\n' "$sent" | grep -c '^sf dat ' || true)
last_dat=$(printf '%s\n' "$sent" | sed -n 's/^sf dat \([0-9]*\)$/\1/p' | tail -n 1)
[ -n "$last_dat" ] || fail "the upload did not show DAT (no sf dat)"
mark=$(trace | wc -l)
# UpDown6 sits at the right end of DAT's value field (496, 128, 131 x 21).
gui_click "$settings" 619 132
quiet || fail "the simulator kept receiving after the step"
after=$(trace | tail -n +$((mark + 1)) | sed 's/^mrxsim: < //')
[ "$after" = "sf dat $((last_dat + 1))" ] ||
  fail "DAT up sent '$(printf '%s' "$after" | tr '\n' '|')', want 'sf dat $((last_dat + 1))'"
echo "ok: the spinner step reached the simulator"

# sent_since MARK: the commands received after line MARK of the trace, on one line.
sent_since() { trace | tail -n +$(($1 + 1)) | sed 's/^mrxsim: < //' | tr '\n' '|'; }

echo "--- a list pick: ALT to meter"
mark=$(trace | wc -l)
gui_click "$settings" 186 42   # ComboBox1's arrow (72, 32, 124 x 21)
sleep 0.5
xdotool key Down Return
quiet || fail "the simulator kept receiving after the pick"
# The unit, and the altitude alarms again in metres (their order is the
# presenter's business).
case "|$(sent_since "$mark")" in
  *"|su alt meter|"*) ;;
  *) fail "ALT to meter sent '$(sent_since "$mark")'" ;;
esac
case "|$(sent_since "$mark")" in
  *"|sa alth -125|"*) ;;
  *) fail "ALT to meter did not re-send ALTH in metres: '$(sent_since "$mark")'" ;;
esac
echo "ok: the list pick reached the simulator"

echo "--- a code field: typing 0, 1, x, 2, 0 into TOP2"
gui_click "$settings" 380 278  # Edit11 (280, 268, 132 x 21)
xdotool key End BackSpace BackSpace BackSpace BackSpace
quiet || true
mark=$(trace | wc -l)
xdotool type --delay 150 "01x20"
quiet || fail "the simulator kept receiving after typing"
[ "$(sent_since "$mark")" = "st top 2 120|" ] ||
  fail "typing into TOP2 sent '$(sent_since "$mark")', want only 'st top 2 120'"
echo "ok: only the whole code reached the simulator, letters not taken"
gui_shot "$settings" "$shots/win32-settings-changed.png"

echo "--- SaveToFile and LoadFromFile through their dialogs"
# answer_dialog TITLE PATH: types PATH into the file dialog TITLE and confirms.
answer_dialog() {
  local d
  d=$(gui_wait_window "$1" 20) || fail "no dialog '$1'"
  sleep 0.5
  xdotool windowfocus --sync "$d"
  xdotool type --delay 20 "$2"
  xdotool key Return
  gui_wait_gone "$d" 10 || fail "the dialog '$1' stayed"
}
gui_click "$settings" 559 457   # Button3 "SaveToFile"
answer_dialog "Save MRX5 settings" 'Z:'"${work//\//\\}"'\w\mine.json'
for _ in $(seq 50); do [ -s "$work/w/mine.json" ] && break; sleep 0.2; done
grep -q '"mrx5-settings"' "$work/w/mine.json" 2>/dev/null || fail "no settings file saved"
grep -q '"top2": *120' "$work/w/mine.json" || fail "the saved file lacks TOP2 120: $(cat "$work/w/mine.json")"
quiet || true
mark=$(trace | wc -l)
gui_click "$settings" 559 424   # Button4 "LoadFromFile"
answer_dialog "Load MRX5 settings" 'Z:'"${work//\//\\}"'\w\mine.json'
for _ in $(seq 50); do [ "$(trace | wc -l)" -gt "$mark" ] && break; sleep 0.2; done
quiet || fail "the simulator kept receiving after the load"
case "|$(sent_since "$mark")" in
  *"|gu alt|"*"|gt amb 2|"*) ;;
  *) fail "loading did not upload again: '$(sent_since "$mark")'; boxes: $(boxes | tail -n 2)" ;;
esac
gui_wait_window "MRX5-V01 Settings" 2 >/dev/null || fail "the settings window went away"
echo "ok: save and load through the dialogs"

echo "--- Close"
gui_click "$settings" 559 490
gui_wait_gone "$settings" 10 || fail "the settings window stayed open"
echo "PASS"
