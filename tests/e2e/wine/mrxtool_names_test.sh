#!/usr/bin/env bash
# mrxtool.exe under wine, started in a working folder whose name holds ü, é
# and ł (the last outside the ANSI code page of Western Windows), every file
# chosen in its dialogs by such a name: Update to the green indicator with the
# report where the log says, Util > CreateS0 with its ub_0.c and ub_1.c,
# Reports (the report back in the log pane), Loadfile > Import, and the
# settings window's SaveToFile and LoadFromFile. (A name deeper than MAX_PATH
# typed into a file dialog is refused by wine's dialogs, either kind: that
# part is not tested here.)
#
#   mrxtool_names_test.sh MRXTOOL_EXE MRXSIM SAMPLES_DIR SHOT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
sim=$2
samples=$(realpath "$3")
shots=$4
. "$here/wine-env.sh"
. "$here/gui-env.sh"
# Wine reads Unix file names in the locale's encoding: UTF-8 here.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

wine_need_build "$exe"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (run scripts/install-deps)" >&2; exit 1; }
done
wine_test_begin mrxtool-names persistent
WINE_TEST_SHOW=("$work/port.err")
trap 'gui_stop_x; wine_test_finish' EXIT
gui_start_x || fail "no X server"

mrxsim_start "$sim" "$work/port" --trace || fail "mrxsim made no pty"
wine_map_com COM5 "$work/port" || fail "COM5 not mapped"
SC='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
"$WINE" reg delete "$SC" /va /f >/dev/null 2>&1 || true
wine_reg_add "$SC" '\Device\USBSER000' COM5
wine_reg_add 'HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_36AF&PID_0101&MI_00\7&1a2b&0&0000\Device Parameters' PortName COM5

winpath() { printf 'Z:%s' "${1//\//\\}"; }

dir="$work/Flügel Test é ł"
app="Flügel_é_ł_app.srec"
mkdir -p "$dir/report" "$dir/loadfile" "$work/Quelle ü"
/usr/bin/env python3 "$here/../update_make_loadfile.py" "$dir/loadfile/$app" 40 > /dev/null
cp "$samples/mrx5_blx.srec" "$dir/loadfile/Bootlöader_ł.srec"
cp "$samples/mrx5_app.srec" "$work/Quelle ü/Import_é_ł.srec"

(cd "$dir" && WINEDEBUG=+msgbox exec "$WINE" "$exe" >"$work/wine.out" 2>"$work/wine.err") &
title="MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)"
main=$(gui_wait_window "$title" 60) || fail "no update window"
sleep 1
menu=$(($(xwininfo -id "$main" | awk '/Height:/ {print $2}') - 412))
boxes() { grep -a 'msgbox' "$work/wine.err" || true; }
log_pane() { import -window "$main" -crop "600x250+20+$((menu + 40))" +repage "$1"; }

# answer TITLE TEXT: types TEXT into the file dialog TITLE and confirms. The
# shell's dialog takes a moment before its name field takes keys, and a
# letter outside the keyboard map reaches wine only after xdotool's remapping
# of a spare key has: typed slowly, and a second try when the first did not
# get through whole.
answer() {
  local d try
  d=$(gui_wait_window "$1" 20) || fail "no dialog '$1'"
  for try in 1 2; do
    sleep 1
    xdotool windowfocus --sync "$d"
    [ "$try" = 1 ] || xdotool key ctrl+a BackSpace
    xdotool type --delay $((try * 100)) "$2"
    xdotool key Return
    gui_wait_gone "$d" 5 && return 0
  done
  fail "the dialog '$1' stayed (typed: $2)"
}

echo "--- Update with $app"
gui_click "$main" 68 $((menu + 384))
answer "Select MRX5 Loadfile for update (.srec)" "$app"
green=
for _ in $(seq 240); do
  case "$(gui_pixel "$main" 68 $((menu + 268)) || true)" in
    00FF00) green=1; break ;;
    FF0000) fail "red indicator" ;;
  esac
  sleep 0.25
done
[ -n "$green" ] || fail "no green indicator after 60 s; boxes: $(boxes | tail -n 2)"
reports=("$dir"/report/fwupdate_*.txt)
[ "${#reports[@]}" = 1 ] && [ -f "${reports[0]}" ] || fail "no single report in $dir/report"
report=${reports[0]}
grep -qxF "loadfile: $(winpath "$dir/loadfile/$app")"$'\r' "$report" ||
  fail "the report does not name the loadfile whole: $(grep -a '^loadfile' "$report")"
[ "$(tail -n 1 "$report")" = "report: $(winpath "$report")"$'\r' ] ||
  fail "the last report line is not where the report is: $(tail -n 1 "$report" | cat -A)"
gui_shot "$main" "$shots/win32-names-success.png"
echo "ok: update, report $(basename "$report") where the log says"

echo "--- Util > CreateS0 with a boot-loader loadfile"
xdotool windowfocus --sync "$main"
xdotool key --window "$main" alt+u
sleep 0.5
xdotool key Return
box=$(gui_wait_window "load address setting" 10) || fail "no CreateS0 question"
xdotool windowfocus --sync "$box" key n   # No: the boot-loader
answer "Select MRX5 Loadfile for update (.srec)" "Bootlöader_ł.srec"
for _ in $(seq 50); do [ -s "$dir/ub_1.c" ] && break; sleep 0.2; done
[ -s "$dir/ub_0.c" ] && [ -s "$dir/ub_1.c" ] || fail "no ub_0.c and ub_1.c in $dir: $(ls "$dir")"
echo "ok: CreateS0 wrote ub_0.c and ub_1.c"

echo "--- Reports: the report back in the log pane"
sleep 0.5
log_pane "$work/before.png"
gui_click "$main" 68 $((menu + 344))
answer "Select MRX5 Report file (.txt)" "$(basename "$report")"
sleep 1
log_pane "$work/after.png"
if cmp -s <(convert "$work/before.png" rgb:-) <(convert "$work/after.png" rgb:-); then
  fail "the log pane did not change: the report was not shown; boxes: $(boxes | tail -n 2)"
fi
boxes | grep -q 'Cannot read the report' && fail "Reports: $(boxes | tail -n 1)"
gui_shot "$main" "$shots/win32-names-report.png"
echo "ok: Reports"

echo "--- Loadfile > Import"
xdotool windowfocus --sync "$main"
xdotool key --window "$main" alt+l
sleep 0.5
xdotool key Return
answer "Select MRX5 Loadfile for import (.srec)" "$(winpath "$work/Quelle ü/Import_é_ł.srec")"
for _ in $(seq 50); do [ -f "$dir/loadfile/Import_é_ł.srec" ] && break; sleep 0.2; done
cmp -s "$dir/loadfile/Import_é_ł.srec" "$work/Quelle ü/Import_é_ł.srec" ||
  fail "not imported into $dir/loadfile; boxes: $(boxes | tail -n 2)"
echo "ok: Import"

echo "--- Settings: SaveToFile and LoadFromFile"
trace() { grep -a '^mrxsim: <' "$work/port.err" || true; }
quiet() {
  local before _
  for _ in $(seq 40); do
    before=$(trace | wc -l)
    sleep 1.5
    [ "$before" = "$(trace | wc -l)" ] && return 0
  done
  return 1
}
xdotool windowfocus --sync "$main"
xdotool key --window "$main" alt+s
sleep 0.5
xdotool key Return
settings=$(gui_wait_window "MRX5-V01 Settings" 20) || fail "no settings window"
quiet || fail "the open sequence did not end"
json="$dir/Einstellungen_ü_é_ł.json"
gui_click "$settings" 559 457   # SaveToFile
answer "Save MRX5 settings" "$(winpath "$json")"
for _ in $(seq 50); do [ -s "$json" ] && break; sleep 0.2; done
grep -q '"mrx5-settings"' "$json" 2>/dev/null || fail "no settings file $json; boxes: $(boxes | tail -n 2)"
quiet || true
mark=$(trace | wc -l)
gui_click "$settings" 559 424   # LoadFromFile
answer "Load MRX5 settings" "$(winpath "$json")"
for _ in $(seq 50); do [ "$(trace | wc -l)" -gt "$mark" ] && break; sleep 0.2; done
quiet || fail "the simulator kept receiving after the load"
case "|$(trace | tail -n +$((mark + 1)) | sed 's/^mrxsim: < //' | tr '\n' '|')" in
  *"|gu alt|"*) ;;
  *) fail "loading did not upload again; boxes: $(boxes | tail -n 2)" ;;
esac
gui_click "$settings" 559 490
echo "ok: settings saved and loaded"
echo PASS
