#!/usr/bin/env bash
# mrxcli.exe under wine against mrxsim on a pty mapped to COM5: the reply comes
# back, the Win32 backend's line settings reach the port, the probe finds the
# instrument, and a port that is not there is a clear error.
#
#   send_test.sh MRXCLI_EXE MRXSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
sim=$2
. "$here/wine-env.sh"

wine_need_build "$exe"
wine_test_begin send persistent
WINE_TEST_SHOW=("$work/port.err")

# The access code is a setting: both sides take it from the environment.
export MRX5_ACCESS_CODE=WineCode-4711

mrxsim_start "$sim" "$work/port" --trace || fail "mrxsim made no pty"
tty=$(readlink -f "$work/port")

# Settings the link never uses, so the check below sees wine's work.
/usr/bin/python3 "$here/termios-check.py" set "$tty"
if /usr/bin/python3 "$here/termios-check.py" check "$tty" 2>/dev/null; then
  fail "could not put $tty into other settings first"
fi

wine_map_com COM5 "$work/port" || fail "COM5 not mapped"

echo "--- send ver"
out=$(wine_run "$exe" send --port COM5 ver) || fail "send exited $?: $out"
out=${out%$'\r'}
[ "$out" = "?" ] || fail "send ver printed '$out', expected '?'"
/usr/bin/python3 "$here/termios-check.py" check "$tty" || fail "line settings did not reach $tty"

echo "--- send sn (wait count given)"
out=$(wine_run "$exe" send --port COM5 --wait 5 sn) || fail "send sn exited $?"
out=${out%$'\r'}
[ -n "$out" ] || fail "send sn printed nothing"

echo "--- probe"
out=$(wine_run "$exe" probe --port COM5 2>&1) || fail "probe exited $?: $out"
out=${out%$'\r'}
[ "$out" = "open_com ok" ] || fail "probe printed '$out'"

echo "--- the access code is not shown"
out=$(wine_run "$exe" send --port COM5 --trace op "$MRX5_ACCESS_CODE" mach 2>&1) || true
case "$out" in *"$MRX5_ACCESS_CODE"*) fail "send --trace showed the access code: $out" ;; esac
grep -q "$MRX5_ACCESS_CODE" "$work/port.err" "$work/port.out" && fail "mrxsim logged the access code"

echo "--- a port that is not there"
set +e
out=$(wine_run "$exe" send --port COM7 ver 2>&1)
rc=$?
set -e
[ $rc = 1 ] || fail "send on COM7 exited $rc"
case "$out" in *"cannot open port COM7"*) ;; *) fail "send on COM7 said '$out'" ;; esac
out=$(wine_run "$exe" probe --port COM7 2>&1) && fail "probe on COM7 succeeded"
case "$out" in *"open_com fail"*) ;; *) fail "probe on COM7 said '$out'" ;; esac

case "$(wine_run "$exe" send --port 'C:/windows/win.ini' ver 2>&1)" in
  *"cannot open port"*) ;; *) fail "a file path was taken for a port name" ;;
esac

grep -q "ver" "$work/port.err" || fail "mrxsim --trace did not see the command"

echo "--- a silent instrument: the 25 ms read time-outs are applied"
# (Share mode 0 is not checked here: wine does not enforce it on serial ports.)
mrxsim_start "$sim" "$work/silent" --fault silent || fail "the silent mrxsim made no pty"
wine_map_com COM6 "$work/silent" || fail "COM6 not mapped"
for wait_count in 2 200; do
  start=$(date +%s%N)
  set +e
  out=$(wine_run "$exe" send --port COM6 --wait $wait_count ver 2>&1)
  rc=$?
  set -e
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  [ $rc = 3 ] || fail "send to a silent instrument exited $rc: $out"
  echo "silent exchange with wait $wait_count: $took ms (program start included)"
done
# The last one: one drain read, 10 ms and 201 empty reads of 25 ms, about 5.06 s.
[ $took -ge 5000 ] || fail "the silent exchange took $took ms: the read time-outs are not applied"
[ $took -lt 20000 ] || fail "the silent exchange took $took ms"
echo "PASS"
