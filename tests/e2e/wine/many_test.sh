#!/usr/bin/env bash
# mrxcli.exe with several instruments at once under wine, three mrxsim that
# the Win32 registry view lists with their locations: `update --all` updates
# them in parallel and the one refused its erase fails alone, each log line
# naming its port, one report each. Then the station: it leaves the
# instruments present at its start alone, updates one plugged in while it
# runs (found by its scan every second), writes its line to the production
# log and ends on Ctrl-C with the summary.
#
#   many_test.sh MRXCLI_EXE MRXSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
sim=$2
. "$here/wine-env.sh"

wine_need_build "$exe"
wine_test_begin many persistent
WINE_TEST_SHOW=("$work/out.txt" "$work/err.txt" "$work/b.err" "$work/d.err")

mrxsim_start "$sim" "$work/a" --restart-ms 300 --trace --serial-number MRX5-0000A1 ||
  fail "mrxsim A made no pty"
mrxsim_start "$sim" "$work/b" --restart-ms 300 --trace --serial-number MRX5-0000B2 \
  --fault refuse-erase=7 || fail "mrxsim B made no pty"
mrxsim_start "$sim" "$work/c" --restart-ms 300 --trace --serial-number MRX5-0000C3 ||
  fail "mrxsim C made no pty"
"$WINE" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f > /dev/null 2>&1 || true
wine_place_instrument USBSER000 COM3 '6&a&0&0000' 'Port_#0001.Hub_#0001'
wine_place_instrument USBSER001 COM4 '6&b&0&0000' 'Port_#0002.Hub_#0001'
wine_place_instrument USBSER002 COM5 '6&c&0&0000' 'Port_#0003.Hub_#0001'
wine_map_com COM3 "$work/a" || fail "COM3 not mapped"
wine_map_com COM4 "$work/b" || fail "COM4 not mapped"
wine_map_com COM5 "$work/c" || fail "COM5 not mapped"

/usr/bin/env python3 "$here/../update_make_loadfile.py" "$work/app.srec" 20 > /dev/null
mkdir -p "$work/w/report"
out() { tr -d '\r' < "$work/out.txt"; }
# bootloader_entries NAME: how often an instrument was sent "bl".
bootloader_entries() { sed -n 's/^mrxsim: < //p' "$work/$1.err" | tr -d '\r' | grep -cx bl || true; }

echo "--- update --all"
set +e
(cd "$work/w" && timeout 200 "$WINE" "$exe" update --all "Z:$work/app.srec" \
  > "$work/out.txt" 2> "$work/err.txt")
rc=$?
set -e
[ "$rc" = 1 ] || fail "update --all: exit $rc, want 1 (one failed)"
for com in COM3 COM5; do
  out | grep -qxF "[$com] done: update successful" || fail "$com did not succeed"
done
out | grep -qxF "[COM4] failed erase flash" || fail "COM4 did not fail its erase"
# The log, up to the summary's blank line, is the three updates' lines.
out | sed -n '/^$/q;p' | grep -v '^\[COM[345]\] ' && fail "a log line without its port"
out | grep -qE '^COM4 +Port_#0002\.Hub_#0001 +- +failed +-$' || fail "no summary row of COM4"
out | grep -qx "1 of 3 updates did not succeed: COM4" || fail "no failure count"
reports=("$work"/w/report/fwupdate_*.txt)
[ "${#reports[@]}" = 2 ] || fail "want 2 reports, got ${#reports[@]}"
for r in "${reports[@]}"; do
  grep -q '^\[' "$r" && fail "$r holds prefixed lines"
  [ "$(tr -d '\r' < "$r" | grep -c '^done: update successful$')" = 1 ] || fail "$r is not one update's log"
done
sed -n 's/^mrxsim: < //p' "$work/b.err" | tr -d '\r' | grep -qx bt && fail "B was booted after its failed erase"

echo "--- station"
before="$(bootloader_entries a) $(bootloader_entries b) $(bootloader_entries c)"
(cd "$work/w" && exec "$WINE" "$exe" station --log "Z:$work/w/station.jsonl" "Z:$work/app.srec" \
  > "$work/out.txt" 2>&1) &
station=$!
for _ in $(seq 300); do out | grep -q 'waiting for instruments' && break; sleep 0.1; done
out | grep -q 'waiting for instruments' || fail "the station does not wait"
# D is plugged in: its port first, then the registry lists it.
mrxsim_start "$sim" "$work/d" --restart-ms 300 --trace --serial-number MRX5-0000D4 ||
  fail "mrxsim D made no pty"
ln -sfn "$work/d" "$WINEPREFIX/dosdevices/com6"
wine_place_instrument USBSER003 COM6 '6&d&0&0000' 'Port_#0004.Hub_#0001'
for _ in $(seq 900); do out | grep -q '^\[COM6\] result: ' && break; sleep 0.1; done
out | grep -qx '\[COM6\] result: success.*' || fail "D was not updated: $(out | grep COM6 | tail -3)"
kill -INT "$station"
rc=0
wait "$station" || rc=$?
[ "$rc" = 0 ] || fail "station: exit $rc, want 0"
out | grep -qE '^COM6 +Port_#0004\.Hub_#0001 +MRX5-0000D4 +success' || fail "no summary row of D"
after="$(bootloader_entries a) $(bootloader_entries b) $(bootloader_entries c)"
[ "$after" = "$before" ] || fail "the instruments present at the start were updated ($before, then $after)"
/usr/bin/python3 - "$work/w/station.jsonl" <<'PY' || fail "production log: $(cat "$work/w/station.jsonl")"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert len(lines) == 1, lines
d = lines[0]
assert (d["port"], d["location"], d["serial_number"], d["result"]) == \
    ("COM6", "Port_#0004.Hub_#0001", "MRX5-0000D4", "success"), d
assert d["date"].endswith("Z") and d["report"], d
PY
echo "ok: several instruments at once under wine"
