#!/usr/bin/env bash
# mrxcli against ports that misbehave, over real ptys with mrxsim: every
# command ends in bounded time on its own failure path.
#
#   hostile_port_e2e.sh MRXCLI MRXSIM CASE
#
# CASE: babble   a port that never stops sending: probe, send and update
#                fail; an update whose port starts babbling mid-programming
#                fails at setting the CRC
#       stopped  the instrument stops (SIGSTOP) while records stream: the
#                writes time out and the update fails
#       held     while the instrument restarts, a second mrxcli cannot take
#                the port over; the update goes through
set -euo pipefail
mrxcli=$(realpath "$1")
mrxsim=$(realpath "$2")
case_name=$3
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../../scripts/lib/mrxsim.sh"

tmp=$(mktemp -d)
cleanup() {
  # A stopped mrxsim must go on before it can end.
  for pid in "${MRXSIM_PIDS[@]}"; do kill -CONT "$pid" 2> /dev/null || true; done
  mrxsim_stop_all
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in "$tmp"/out.txt "$tmp"/err.txt "$tmp"/mrx5.err; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# run MAX_MS WANT_RC ARGS...: mrxcli ARGS in $tmp/work, out and err in
# $tmp/out.txt and $tmp/err.txt; fails unless it exits WANT_RC within MAX_MS.
run() {
  local max=$1 want=$2 rc=0 t0
  shift 2
  mkdir -p "$tmp/work"
  t0=$(now_ms)
  (cd "$tmp/work" && timeout 120 "$mrxcli" "$@" > "$tmp/out.txt" 2> "$tmp/err.txt") || rc=$?
  took=$(( $(now_ms) - t0 ))
  [ "$rc" = "$want" ] || fail "mrxcli $* exited $rc, want $want"
  [ "$took" -le "$max" ] || fail "mrxcli $* took $took ms, more than $max"
}

expect_tail() {  # the last lines of stdout, one argument each
  local want got
  want=$(printf '%s\n' "$@")
  got=$(tail -n $# "$tmp/out.txt")
  [ "$got" = "$want" ] || fail "last lines: got
$got
want
$want"
}

# wait_for_line TEXT: until stdout holds the line (10 s at most).
wait_for_line() {
  local _
  for _ in $(seq 1000); do
    grep -qx "$1" "$tmp/out.txt" 2> /dev/null && return 0
    sleep 0.01
  done
  fail "no line '$1'"
}

/usr/bin/python3 "$here/update_make_loadfile.py" "$tmp/app.srec" 40 > /dev/null

case "$case_name" in
  babble)
    mrxsim_start "$mrxsim" "$tmp/mrx5" --fault babble || fail "mrxsim did not come up"
    # Two exchanges, each given up by its drain (4096 bytes or 1 s).
    run 5000 1 probe --port "$tmp/mrx5"
    [ "$(cat "$tmp/out.txt")" = "open_com fail" ] || fail "probe printed $(cat "$tmp/out.txt")"
    run 5000 3 send --port "$tmp/mrx5" ver
    grep -q "no reply" "$tmp/err.txt" || fail "send said $(cat "$tmp/err.txt")"
    run 10000 1 update --port "$tmp/mrx5" "$tmp/app.srec"
    expect_tail "open_com fail" "failed open com" "done: update failed"
    [ ! -e "$tmp/work/report" ] || fail "a failed update wrote a report"
    mrxsim_stop_all

    mrxsim_start "$mrxsim" "$tmp/mrx5" --fault babble=5 || fail "mrxsim did not come up"
    run 60000 1 update --port "$tmp/mrx5" "$tmp/app.srec"
    expect_tail "programming done" "set_crc " "failed set crc" "done: update failed"
    ;;
  stopped)
    # Records of 32 bytes at wire speed: the programming takes seconds, and a
    # pty's buffer holds a few hundred of them.
    /usr/bin/python3 "$here/update_make_loadfile.py" "$tmp/big.srec" 1500 --bytes=32 > /dev/null
    mrxsim_start "$mrxsim" "$tmp/mrx5" --baud 115200 || fail "mrxsim did not come up"
    mkdir -p "$tmp/work"
    t0=$(now_ms)
    (cd "$tmp/work" && exec timeout 300 "$mrxcli" update --port "$tmp/mrx5" "$tmp/big.srec" \
      > "$tmp/out.txt" 2> "$tmp/err.txt") &
    cli=$!
    wait_for_line "programming flash .."
    sleep 0.3
    kill -STOP "$MRXSIM_PID"
    rc=0
    wait "$cli" || rc=$?
    took=$(( $(now_ms) - t0 ))
    [ "$rc" = 1 ] || fail "exit $rc, want 1"
    expect_tail "programming done" "set_crc " "failed set crc" "done: update failed"
    # Unacknowledged records (50 ms each) until the pty is full, then one
    # write time-out; far less than the 75 s the rest would take.
    [ "$took" -le 90000 ] || fail "took $took ms"
    echo "stopped peer: the update ended after $took ms"
    ;;
  held)
    mrxsim_start "$mrxsim" "$tmp/mrx5" || fail "mrxsim did not come up"
    mkdir -p "$tmp/work"
    (cd "$tmp/work" && exec timeout 120 "$mrxcli" update --port "$tmp/mrx5" "$tmp/app.srec" \
      > "$tmp/out.txt" 2> "$tmp/err.txt") &
    cli=$!
    wait_for_line "close_com ok"
    # The gap: the instrument restarts into its bootloader, the update waits
    # 2 s before it opens the port again.
    tries=0
    end=$(( $(now_ms) + 2500 ))
    while [ "$(now_ms)" -lt "$end" ]; do
      rc=0
      "$mrxcli" probe --port "$tmp/mrx5" > "$tmp/probe.txt" 2>&1 || rc=$?
      [ "$rc" = 1 ] || fail "a probe in the restart gap exited $rc: $(cat "$tmp/probe.txt")"
      tries=$((tries + 1))
      sleep 0.05
    done
    rc=0
    "$mrxcli" send --port "$tmp/mrx5" ver > "$tmp/send.txt" 2>&1 || rc=$?
    [ "$rc" = 1 ] || fail "send while the update runs exited $rc"
    grep -q "cannot open port" "$tmp/send.txt" || fail "send said $(cat "$tmp/send.txt")"
    rc=0
    wait "$cli" || rc=$?
    [ "$rc" = 0 ] || fail "the update exited $rc"
    grep -qx "done: update successful" "$tmp/out.txt" || fail "no success"
    # Once the update has ended the port is free again.
    rc=0
    "$mrxcli" probe --port "$tmp/mrx5" > "$tmp/probe.txt" 2>&1 || rc=$?
    [ "$rc" = 0 ] || fail "probe after the update exited $rc"
    echo "held: $tries probes refused in the gap"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
