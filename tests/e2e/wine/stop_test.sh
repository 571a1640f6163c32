#!/usr/bin/env bash
# Ctrl-C during mrxcli.exe update under wine (wine turns SIGINT into the
# console's Ctrl-C event), against mrxsim on a pty mapped to COM5: before the
# erase the update stops at once; once the flash is touched the first Ctrl-C
# only warns and the second stops, the instrument left in its bootloader.
#
#   stop_test.sh MRXCLI_EXE MRXSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
sim=$2
. "$here/wine-env.sh"

wine_need_build "$exe"
wine_test_begin stop persistent
WINE_TEST_SHOW=("$work/out.txt" "$work/err.txt" "$work/port.err")

mrxsim_start "$sim" "$work/port" || fail "mrxsim made no pty"
wine_map_com COM5 "$work/port" || fail "COM5 not mapped"
/usr/bin/env python3 "$here/../update_make_loadfile.py" "$work/app.srec" 40 > /dev/null
mkdir -p "$work/w"
left="the instrument is left in its bootloader; a new update brings it back"

# The update in the background; $cli is the Windows program's process (the
# wine loader keeps its process id through its execs).
start_update() {
  : > "$work/out.txt"
  (cd "$work/w" && exec "$WINE" "$exe" update --port COM5 "Z:$work/app.srec" \
    > "$work/out.txt" 2> "$work/err.txt") &
  cli=$!
}

# wait_for_line TEXT: until stdout holds the line (30 s at most).
wait_for_line() {
  local _
  for _ in $(seq 3000); do
    tr -d '\r' < "$work/out.txt" | grep -qx -- "$1" && return 0
    kill -0 "$cli" 2> /dev/null || fail "the update ended before '$1'"
    sleep 0.01
  done
  fail "no line '$1'"
}

# finished WANT_RC: waits for the update and checks its exit status.
finished() {
  local rc=0
  wait "$cli" || rc=$?
  [ "$rc" = "$1" ] || fail "exit $rc, want $1"
}

# tail_is LINES...: the last lines of stdout, one argument each.
tail_is() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(tr -d '\r' < "$work/out.txt" | tail -n $#)
  [ "$got" = "$want" ] || fail "last lines: got
$got
want
$want"
}

in_bootloader() {
  local out
  out=$("$WINE" "$exe" send --port COM5 ver 2> /dev/null | tr -d '\r') || true
  case "$out" in *boot*) return 0 ;; esac
  echo "ver answered '$out'" >&2
  return 1
}

echo "--- Ctrl-C before the erase"
start_update
wait_for_line "run bootloader .."
kill -INT "$cli"
finished 1
tail_is "stopped (Ctrl-C) before the erase: $left" "done: update failed"
tr -d '\r' < "$work/out.txt" | grep -q '^erase_flash' && fail "erased after Ctrl-C"
sleep 2.5  # the restart into the bootloader
in_bootloader || fail "not in its bootloader after Ctrl-C before the erase"

echo "--- Ctrl-C twice during the erase"
start_update
wait_for_line "erase_flash 5 ok"
kill -INT "$cli"
wait_for_line "stop requested (Ctrl-C): stopping now leaves the instrument in its bootloader; the update goes on, a second stop request stops it there"
sleep 0.5  # past the time within which a second event is the same request
kill -0 "$cli" 2> /dev/null || fail "the first Ctrl-C ended the update"
kill -INT "$cli"
finished 1
tail_is "stopped (Ctrl-C): $left" "done: update failed"
tr -d '\r' < "$work/err.txt" | grep -qx "mrxcli update: stopped (Ctrl-C): $left" ||
  fail "the stop is not on stderr"
tr -d '\r' < "$work/out.txt" | grep -q '^programming flash' && fail "programmed after the second Ctrl-C"
in_bootloader || fail "not in its bootloader after the second Ctrl-C"
echo "ok: Ctrl-C under wine"
