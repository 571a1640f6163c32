#!/usr/bin/env bash
# mrxcli.exe under wine with two instruments (two mrxsim) that the Win32
# registry view lists with their location information: B on COM3 (listed
# first) and A on COM4. Without --port nothing starts; an update of A keeps
# to A while its port becomes COM6 after "bl" and COM7 after "bt" (the
# registry and the port mapping change as Windows would change them), and
# never sends a line to B.
#
#   identity_test.sh MRXCLI_EXE MRXSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
sim=$2
. "$here/wine-env.sh"

wine_need_build "$exe"
wine_test_begin identity persistent
WINE_TEST_SHOW=("$work/out.txt" "$work/err.txt" "$work/a.err" "$work/b.err")

mrxsim_start "$sim" "$work/a" --restart-ms 300 --trace || fail "mrxsim A made no pty"
mrxsim_start "$sim" "$work/b" --restart-ms 300 --trace || fail "mrxsim B made no pty"

SC='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
USB='HKLM\SYSTEM\CurrentControlSet\Enum\USB'
"$WINE" reg delete "$SC" /va /f > /dev/null 2>&1 || true
wine_place_instrument USBSER000 COM3 '6&b&0&0000' 'Port_#0001.Hub_#0001'
wine_place_instrument USBSER001 COM4 '6&a&0&0000' 'Port_#0002.Hub_#0001'
wine_map_com COM3 "$work/b" || fail "COM3 not mapped"
wine_map_com COM4 "$work/a" || fail "COM4 not mapped"

/usr/bin/env python3 "$here/../update_make_loadfile.py" "$work/app.srec" 20 > /dev/null
mkdir -p "$work/w/report"

# runexe ARGS...: mrxcli.exe ARGS in $work/w; sets rc.
runexe() {
  set +e
  (cd "$work/w" && timeout 200 "$WINE" "$exe" "$@" > "$work/out.txt" 2> "$work/err.txt")
  rc=$?
  set -e
}
received() {  # the lines an instrument received
  sed -n 's/^mrxsim: < //p' "$work/$1.err"
}

runexe ports --json
tr -d '\r' < "$work/out.txt" | grep -q '"location":"Port_#0002.Hub_#0001","port":"COM4"' ||
  fail "ports --json does not show A's location"

runexe update "Z:$work/app.srec"
[ "$rc" = 2 ] || fail "update without --port: exit $rc, want 2"
grep -q 'COM3 (location Port_#0001.Hub_#0001)' "$work/err.txt" || fail "COM3 not listed"
grep -q 'name one with --port' "$work/err.txt" || fail "no advice"
[ -z "$(received a)$(received b)" ] || fail "a line was sent without --port"

# A's port gets a new name each time it comes back (mrxsim prints its pty
# again): the registry and the mapping follow, COM4 goes away.
(
  n=1
  for com in COM6 COM7; do
    while [ "$(wc -l < "$work/a.out")" -le "$n" ]; do sleep 0.05; done
    n=$((n + 1))
    wine_reg_add "$SC" '\Device\USBSER001' "$com"
    wine_reg_add "$USB\\VID_36AF&PID_0101&MI_00\\6&a&0&0000\\Device Parameters" PortName "$com"
    rm -f "$WINEPREFIX/dosdevices/com4" "$WINEPREFIX/dosdevices/com6"
    ln -sfn "$work/a" "$WINEPREFIX/dosdevices/$(printf '%s' "$com" | tr '[:upper:]' '[:lower:]')"
  done
) &
renamer=$!
runexe update --port COM4 "Z:$work/app.srec"
kill "$renamer" 2> /dev/null || true
wait "$renamer" 2> /dev/null || true
[ "$rc" = 0 ] || fail "update of A: exit $rc, want 0"
tr -d '\r' < "$work/out.txt" | grep -qx 'done: update successful' || fail "no success line"
for c in bl 'ef 5' 'si crc auto' bt 'sd imp'; do
  received a | tr -d '\r' | grep -qx "$c" || fail "A did not receive $c"
done
[ -z "$(received b)" ] || fail "B received: $(received b | head -3)"
[ "$(wc -l < "$work/a.out")" -ge 3 ] || fail "A did not restart twice"
echo "ok: update under wine keeps to its instrument"
