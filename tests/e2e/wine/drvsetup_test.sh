#!/usr/bin/env bash
# drvsetup.exe under wine, in a fresh prefix under Xvfb, with stand-in
# installers (built here with mingw) that record how they were started and
# exit with a chosen code. The message boxes are answered with xdotool; their
# captions are the window names, their texts come from wine's msgbox trace.
#
#   drvsetup_test.sh DRVSETUP_EXE GROUP
#
# GROUP x64:     64-bit prefix: DPInst_x64.exe, the exit codes, another current
#                folder, the installer missing, a folder too deep; the manifest
# GROUP x86:     32-bit prefix (WINEARCH=win32): DPInst_x86.exe; an own path
#                longer than 259 characters
# GROUP timeout: an installer that runs past the wait; Retry waits again
#                (DRVSETUP_EXE is then drvsetup_shortwait.exe, whose wait is
#                6 s instead of 60 s)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
group=$2
. "$here/wine-env.sh"

wine_need_build "$exe"
for tool in Xvfb xdotool i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc i686-w64-mingw32-windres; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (run scripts/install-deps)" >&2; exit 1; }
done

# A 32-bit prefix (WINEARCH=win32) for the x86 group, 64-bit for the others.
if [ "$group" = x86 ]; then wine_test_begin "drvsetup-$group" win32 gui persistent
else wine_test_begin "drvsetup-$group" win64 gui persistent; fi

notice_text=$'You may get the information that the driver is unsigned.\nThe message appears when the driver is not signed by Microsoft.\nIn order to install the driver, please click on "Continue Anyway"'
not_started_text='Failed to install driver. Driver installer could not be started.'
timeout_text=$'Failed to install driver (Timeout occurred).\nNormally this only occurs when the "found new hardware" wizard is active.\n In this case please close the "found new hardware" dialog and click on "Retry".'
notice_caption='Driver installation'
error_caption='Driver installation error'

# The stand-in installers: a 64-bit build for the x64 name, a 32-bit one for x86.
x86_64-w64-mingw32-gcc -O2 -Wall -Werror -static -o "$work/DPInst_x64.exe" "$here/standin_installer.c"
i686-w64-mingw32-gcc -O2 -Wall -Werror -static -o "$work/DPInst_x86.exe" "$here/standin_installer.c"

# A case's program folder, C:\<name>\, with drvsetup and both stand-ins.
case_dir=
case_win=
new_case() {
  case_dir="$WINEPREFIX/drive_c/$1"
  case_win="C:\\${1//\//\\}"
  mkdir -p "$case_dir"
  cp "$exe" "$case_dir/drvsetup.exe"
  cp "$work/DPInst_x64.exe" "$work/DPInst_x86.exe" "$case_dir/"
}

# The texts of the shown boxes, from the trace: one line each, as the trace
# escapes them; unescape_box turns one back into the box's text.
box_texts() { sed -n 's/^.*:trace:msgbox:MSGBOX_OnInit L"\(.*\)"$/\1/p' "$1"; }
unescape_box() {
  local t=$1
  t=${t//\\n/$'\n'}
  t=${t//\\\"/\"}
  printf '%s' "$t"
}

# The first box window shown, waiting up to $1 seconds.
find_box() {
  local w
  for _ in $(seq $(($1 * 5))); do
    w=$(xdotool search --onlyvisible --name '^Driver installation( error)?$' 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}

# run_drvsetup FROM KEY... : runs the case's drvsetup.exe with FROM as current
# folder and answers one box per KEY (Return: OK or Retry, Escape: Cancel).
# Sets rc, captions[] and texts[] (in the order shown); box_wait (seconds to
# wait for each box) defaults to 30, run_debug (WINEDEBUG) to +msgbox.
rc=
captions=()
texts=()
box_seconds=()
run_drvsetup() {
  local from=$1
  shift
  local log="$work/run.log" started w i=0 line
  captions=()
  texts=()
  box_seconds=()
  started=$SECONDS
  (cd "$from" && WINEDEBUG=${run_debug:-+msgbox} exec "$WINE" "$case_win\\drvsetup.exe") >"$work/run.out" 2>"$log" &
  local pid=$!
  for key in "$@"; do
    w=$(find_box "${box_wait:-30}") || { kill "$pid" 2>/dev/null || true; cat "$log" >&2; fail "box $((i + 1)) did not appear"; }
    box_seconds+=($((SECONDS - started)))
    captions+=("$(xdotool getwindowname "$w")")
    # The dialog traces its text before it is shown.
    line=$(box_texts "$log" | sed -n "$((i + 1))p")
    texts+=("$(unescape_box "$line")")
    xdotool key --window "$w" "$key" 2>/dev/null
    for _ in $(seq 50); do
      xdotool search --onlyvisible --name '^Driver installation( error)?$' 2>/dev/null | grep -qx "$w" || break
      sleep 0.2
    done
    i=$((i + 1))
  done
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "drvsetup did not end after $i boxes"
  fi
  set +e
  wait "$pid"
  rc=$?
  set -e
  local shown
  shown=$(box_texts "$log" | wc -l)
  [ "$shown" = "$i" ] || { cat "$log" >&2; fail "$shown boxes shown, $i expected"; }
}

expect_box() {
  local n=$1 caption=$2 text=$3
  [ "${captions[$n]}" = "$caption" ] || fail "box $((n + 1)) caption '${captions[$n]}', expected '$caption'"
  [ "${texts[$n]}" = "$text" ] || fail "box $((n + 1)) text '${texts[$n]}', expected '$text'"
}

# expect_started NAME: the record of the stand-in NAME in the case
# folder: its full path, the command line "/se", the case folder as current
# folder; and the other stand-in never ran.
expect_started() {
  local name=$1 other record
  [ "$name" = DPInst_x64.exe ] && other=DPInst_x86.exe || other=DPInst_x64.exe
  record="$case_dir/$name.txt"
  [ -f "$record" ] || fail "$name was not started"
  [ ! -e "$case_dir/$other.txt" ] || fail "$other was started too"
  local want
  want=$(printf 'path=%s\\%s\ncommand=/se\nfolder=%s\ndone' "$case_win" "$name" "$case_win")
  [ "$(tr -d '\r' <"$record")" = "$want" ] || fail "$name recorded:
$(cat "$record")
expected:
$want"
}

case_x64() {
  local from="$work/elsewhere"
  mkdir -p "$from"

  echo "--- manifest: administrator rights, common controls 6.0 for x86"
  local manifest
  manifest=$(i686-w64-mingw32-windres -i "$exe" -O rc | sed 's/\\n//g' | tr -d '"\n ')
  for want in 'requestedExecutionLevellevel=requireAdministratoruiAccess=false' \
              'name=Microsoft.Windows.Common-Controlsversion=6.0.0.0processorArchitecture=X86'; do
    case "$manifest" in *"$want"*) ;; *) fail "manifest lacks $want" ;; esac
  done
  i686-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-i386' || fail "drvsetup.exe is not 32-bit"

  echo "--- installer exit codes (started from another current folder)"
  local code want_rc n=0
  for row in 1:0 0x100:0 0:1 0x40000001:1 0x101:1; do
    code=${row%%:*}
    want_rc=${row##*:}
    n=$((n + 1))
    new_case "mrx5 drv $n"
    if [ "$want_rc" = 0 ]; then
      STANDIN_EXIT=$code run_drvsetup "$from" Return
    else
      STANDIN_EXIT=$code run_drvsetup "$from" Return Return
      expect_box 1 "$error_caption" "$(printf 'Failed to install driver (ErrorCode = 0x%.8X).' "$code")"
    fi
    expect_box 0 "$notice_caption" "$notice_text"
    [ "$rc" = "$want_rc" ] || fail "installer code $code: drvsetup exited $rc, expected $want_rc"
    expect_started DPInst_x64.exe
  done

  echo "--- installer missing: the notice, then could not start, exit 0"
  new_case "missing"
  rm "$case_dir/DPInst_x64.exe"
  expect_not_started "$from"

  echo "--- deep folders: the installer's full path must fit in 260 characters"
  # DPInst_x64.exe in a 245-character folder makes 259 characters, which fits;
  # in a 247-character one drvsetup's own path fits but the installer's not.
  new_deep_case 245
  run_drvsetup "$from" Return
  expect_box 0 "$notice_caption" "$notice_text"
  [ "$rc" = 0 ] || fail "245-character folder: drvsetup exited $rc"
  expect_started DPInst_x64.exe
  new_deep_case 247
  expect_not_started "$from"
}

# new_deep_case LENGTH: a case whose folder C:\...\ is LENGTH characters long.
new_deep_case() {
  local seg deep
  seg=$(printf 'd%.0s' $(seq 60))
  deep="deep$1/$seg/$seg/$seg/$seg"
  new_case "${deep:0:$(($1 - 4))}"
  [ $((${#case_win} + 1)) = "$1" ] || fail "the deep folder is $((${#case_win} + 1)) characters"
}

# expect_not_started FROM: drvsetup run from FROM shows the notice, then the
# could-not-start box, exits 0 and starts no installer.
expect_not_started() {
  run_drvsetup "$1" Return Return
  expect_box 0 "$notice_caption" "$notice_text"
  expect_box 1 "$error_caption" "$not_started_text"
  [ "$rc" = 0 ] || fail "not started: drvsetup exited $rc"
  [ ! -e "$case_dir/DPInst_x64.exe.txt" ] || fail "DPInst_x64.exe was started"
  [ ! -e "$case_dir/DPInst_x86.exe.txt" ] || fail "DPInst_x86.exe was started"
}

case_x86() {
  echo "--- 32-bit Windows: DPInst_x86.exe (started from its own folder)"
  new_case "MRX5 x86"
  # The relay trace shows the calls themselves: DLL loading restricted to
  # System32 before anything else, the installer started by its full path.
  wine_reg_add 'HKCU\Software\Wine\Debug' RelayInclude 'SetDefaultDllDirectories;MessageBoxA;CreateProcessA'
  run_debug=+msgbox,+relay STANDIN_EXIT=0x100 run_drvsetup "$case_dir" Return
  expect_box 0 "$notice_caption" "$notice_text"
  [ "$rc" = 0 ] || fail "32-bit prefix: drvsetup exited $rc"
  expect_started DPInst_x86.exe
  local calls
  calls=$(sed -nE 's/^[0-9a-f]+:Call [A-Za-z0-9]+\.((SetDefaultDllDirectories|MessageBoxA|CreateProcessA)\(.*\)) ret=.*$/\1/p' \
            "$work/run.log" | sed -E 's/[0-9a-f]{8} "/"/g; s/^(MessageBoxA)\(.*/\1/')
  want='SetDefaultDllDirectories(00000800)
MessageBoxA
CreateProcessA("C:\\MRX5 x86\\DPInst_x86.exe","/se",00000000,00000000,00000000,00000000,00000000,"C:\\MRX5 x86\\",'
  case "$calls" in "$want"*) ;; *) fail "drvsetup's calls:
$calls
expected to begin:
$want" ;; esac
  # The desktop process that run started goes on tracing every call into its
  # log; a new wineserver ends it before the next run.
  wine_restart

  echo "--- 32-bit Windows: a failing installer"
  new_case "MRX5 x86 fail"
  STANDIN_EXIT=0x40000001 run_drvsetup "$work" Return Return
  expect_box 1 "$error_caption" "Failed to install driver (ErrorCode = 0x40000001)."
  [ "$rc" = 1 ] || fail "32-bit prefix, failing installer: drvsetup exited $rc"
  expect_started DPInst_x86.exe

  # Only the 32-bit loader starts a program whose path is this long.
  echo "--- 32-bit Windows: own path truncated by GetModuleFileNameA: could not start"
  new_deep_case 252
  expect_not_started "$work"
}

case_timeout() {
  echo "--- installer runs past the 6 s wait: the timeout box, Retry waits again (about 10 s)"
  new_case "slow"
  box_wait=30 STANDIN_SLEEP_MS=9000 STANDIN_EXIT=0x101 run_drvsetup "$work" Return Return Return
  expect_box 0 "$notice_caption" "$notice_text"
  expect_box 1 "$error_caption" "$timeout_text"
  expect_box 2 "$error_caption" "Failed to install driver (ErrorCode = 0x00000101)."
  [ "${box_seconds[1]}" -ge 6 ] || fail "the timeout box came after ${box_seconds[1]} s"
  [ "$rc" = 1 ] || fail "slow installer: drvsetup exited $rc"
  expect_started DPInst_x64.exe
}

case "$group" in
  x64) case_x64 ;;
  x86) case_x86 ;;
  timeout) case_timeout ;;
  *) fail "unknown group $group" ;;
esac
echo "PASS: drvsetup $group"
