#!/usr/bin/env bash
# mrxcli update with the instrument as a USB device in a umockdev testbed
# (mrxsim --usb): the latency timer precondition, and whole updates on the
# port the scan finds, across the restarts in which the device is removed and
# added again.
#
#   update_usb.sh MRXCLI MRXSIM
set -euo pipefail
mrxcli=$(realpath "$1")
mrxsim=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
# Port claims in a folder of the test's own, never the system's lock folder.
export MRX5_LOCK_DIR=$tmp/locks
mkdir -p "$MRX5_LOCK_DIR"
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/out.txt "$tmp"/err.txt; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

# usb VID:PID LATENCY ARGS...: mrxcli update ARGS inside the testbed; sets rc.
usb() {
  local ids=$1 latency=$2
  shift 2
  rm -rf "$tmp/work"
  mkdir -p "$tmp/work"
  set +e
  (cd "$tmp/work" && timeout 150 "$mrxsim" --usb "$ids" --latency-timer "$latency" -- \
    "$mrxcli" update "$@" > "$tmp/out.txt" 2> "$tmp/err.txt")
  rc=$?
  set -e
}

/usr/bin/env python3 "$here/update_make_loadfile.py" "$tmp/app.srec" 30 > /dev/null

# A latency timer of 16 ms refuses the update before anything is read or
# sent, whether the port comes from the scan or is named (as ttyUSB0 too).
for args in "" "--port /dev/ttyUSB0" "--port ttyUSB0"; do
  # shellcheck disable=SC2086
  usb 0403:6015 16 $args "$tmp/app.srec"
  [ "$rc" = 2 ] || fail "latency 16 ($args): exit $rc, want 2"
  grep -qx "Bad USB Serial Port 'latency timer' value" "$tmp/err.txt" || fail "no latency message ($args)"
  grep -q 'latency_timer' "$tmp/err.txt" || fail "no advice ($args)"
  [ ! -s "$tmp/out.txt" ] || fail "the update started ($args)"
done

# Latency 1: the scan's port, kept through both restarts.
for ids in 0403:6015 36AF:0100; do
  usb "$ids" 1 "$tmp/app.srec"
  [ "$rc" = 0 ] || fail "$ids: exit $rc, want 0"
  grep -qx 'done: update successful' "$tmp/out.txt" || fail "$ids: no success line"
  [ "$(grep -c '^open_com ok$' "$tmp/out.txt")" = 3 ] || fail "$ids: not three opens"
  ls "$tmp"/work/report/fwupdate_*.txt > /dev/null || fail "$ids: no report"
done
# The claim is the instrument's USB port: another name for it (a link, as
# /dev/serial/by-id/ has) is refused while the update has it, and named.
rm -rf "$tmp/work"
mkdir -p "$tmp/work"
ln -s /dev/ttyACM0 "$tmp/by-id"
(cd "$tmp/work" && timeout 150 "$mrxsim" --usb 36AF:0100 --latency-timer 1 -- sh -c '
  "$0" update "$1" > out.txt 2> err.txt & cli=$!
  for _ in $(seq 1000); do grep -q "^bootloader version" out.txt && break; sleep 0.01; done
  "$0" probe --port "$2" > probe.txt 2>&1
  echo "$cli" > cli.txt
  wait "$cli"' "$mrxcli" "$tmp/app.srec" "$tmp/by-id") || fail "the update beside a probe failed"
grep -qx "mrxcli probe: $tmp/by-id is in use by mrxcli (process $(cat "$tmp/work/cli.txt"))" \
  "$tmp/work/probe.txt" || fail "another name for the instrument got in: $(cat "$tmp/work/probe.txt")"
echo "ok: update over USB"
