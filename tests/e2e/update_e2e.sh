#!/usr/bin/env bash
# mrxcli update against mrxsim on a real pty, in real time.
#
#   update_e2e.sh MRXCLI MRXSIM CASE
#
# CASE: success      a whole update; the report in ./report matches the log;
#                    no progress bar on a pipe
#       progress     the progress bar on a terminal stderr, not on stdout
#       refuse-erase the bootloader refuses erasing area 6
#       wrong-crc    the bootloader's CRC differs from the loadfile's
#       crc-not-hex  the bootloader's CRC reply is not hexadecimal text
#       report       --json: one object, its log the report
#       report-folder a file in place of ./report: nothing starts, exit 2,
#                    with the reason; a missing ./report is made and said
#       report-fsize a file size limit: the write fails, exit 3, no SIGXFSZ
#       usage        refusals that start nothing (no instrument needed)
#       power-loss   the power fails mid-programming: the update fails, a second
#                    one from the bootloader succeeds
#       babble       a port that never stops sending: probe, send and update
#                    fail in bounded time; an update whose port starts
#                    babbling mid-programming fails at setting the CRC
#       stopped      the instrument stops (SIGSTOP) while records stream: the
#                    writes time out and the update fails
#       held         while the instrument restarts, a second mrxcli cannot
#                    take the port over; the update goes through
#       signals      SIGTERM before the erase stops at once; after the erase
#                    SIGHUP only warns and SIGINT then stops, the instrument
#                    left in its bootloader; an update whose stdout is closed
#                    (| head -1) goes on and brings the instrument back
set -euo pipefail
mrxcli=$(realpath "$1")
mrxsim=$(realpath "$2")
case_name=$3
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../../scripts/lib/mrxsim.sh"

tmp=$(mktemp -d)
# Port claims in a folder of each test's own: updates in parallel tests hold
# their claims across restarts, and a pty number that another test's
# mrxsim gets meanwhile would meet one (a false conflict, on purpose).
export MRX5_LOCK_DIR=$tmp/locks
mkdir -p "$MRX5_LOCK_DIR"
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
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# Starts mrxsim with the given faults on a pty linked at $tmp/mrx5.
start_sim() {
  local args=()
  for f in "$@"; do args+=(--fault "$f"); done
  mrxsim_start "$mrxsim" "$tmp/mrx5" "${args[@]}" || fail "mrxsim did not come up"
}

# Runs mrxcli update in $tmp/work; sets rc.
update() {
  mkdir -p "$tmp/work"
  set +e
  (cd "$tmp/work" && timeout 120 "$mrxcli" update "$@" > "$tmp/out.txt" 2> "$tmp/err.txt")
  rc=$?
  set -e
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

no_report() {  # a failed update leaves the report folder (made at its start) empty
  [ -z "$(ls -A "$tmp/work/report" 2>/dev/null)" ] || fail "a failed update wrote a report"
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

/usr/bin/env python3 "$here/update_make_loadfile.py" "$tmp/app.srec" 40 > "$tmp/crc.txt"
crc=$(cat "$tmp/crc.txt")

case "$case_name" in
  success)
    start_sim
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 0 ] || fail "exit $rc, want 0"
    grep -qx "S0_crc: 0x$crc" "$tmp/out.txt" || fail "no S0_crc line"
    grep -qx "calc_loadfile_crc: 0x$crc" "$tmp/out.txt" || fail "no calc_loadfile_crc line"
    grep -qix "new_crc 0x$crc" "$tmp/out.txt" || fail "no new_crc line"
    grep -q '^bootloader version: .' "$tmp/out.txt" || fail "no bootloader version"
    grep -q '^serial number: .' "$tmp/out.txt" || fail "no serial number"
    grep -qx 'done: update successful' "$tmp/out.txt" || fail "no success line"
    if grep -q 'HoppaLopp' "$tmp/out.txt" "$tmp/err.txt"; then fail "access code shown"; fi
    # Not a terminal: no progress bar.
    if grep -q 'rec/s' "$tmp/err.txt"; then fail "progress bar on a pipe"; fi
    # The report: exactly the log, its last line naming the file itself.
    reports=("$tmp"/work/report/fwupdate_*.txt)
    [ "${#reports[@]}" = 1 ] && [ -f "${reports[0]}" ] || fail "no single report file"
    report=${reports[0]}
    cmp -s "$report" "$tmp/out.txt" || fail "report differs from the log: $(diff "$report" "$tmp/out.txt")"
    tail -n 1 "$report" | grep -qx "report: $tmp/work/report/$(basename "$report")" ||
      fail "report line does not name the file"
    [[ $(basename "$report") =~ ^fwupdate_[0-9]{4}(_[0-9]{2}){5}\.txt$ ]] || fail "report name"
    ls "$tmp/work/report" | grep -q tmp && fail "temporary file left"
    ;;
  progress)
    # stderr on a terminal: the progress bar shows records and rate.
    start_sim
    mkdir -p "$tmp/work"
    (cd "$tmp/work" && SHELL=/bin/sh timeout 120 script -qec \
      "'$mrxcli' update --port '$tmp/mrx5' '$tmp/app.srec' > '$tmp/out.txt'" "$tmp/tty.txt" \
      > /dev/null) || fail "update on a terminal failed"
    grep -q 'of 40 records' "$tmp/tty.txt" || fail "no progress bar on a terminal: $(cat -v "$tmp/tty.txt")"
    grep -q 'rec/s' "$tmp/tty.txt" || fail "no rate in the progress bar"
    if grep -q 'records' "$tmp/out.txt"; then fail "progress bar on stdout"; fi
    grep -qx 'done: update successful' "$tmp/out.txt" || fail "no success line"
    ;;
  refuse-erase)
    start_sim refuse-erase=6
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 1 ] || fail "exit $rc, want 1"
    expect_tail "erase_flash 5 ok" "erase_flash 6 er" "failed erase flash" "done: update failed"
    no_report
    ;;
  wrong-crc)
    start_sim wrong-crc
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 1 ] || fail "exit $rc, want 1"
    expect_tail "crc_compare fail" "close_com ok" "crc mismatch" "done: update failed"
    grep -q '^programming done$' "$tmp/out.txt" || fail "not programmed"
    no_report
    ;;
  report)
    start_sim
    json() {  # json FILE EXPR: prints a field of the one JSON object in FILE
      /usr/bin/python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$@"
    }
    update --json --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 0 ] || fail "json: exit $rc, want 0"
    [ "$(wc -l < "$tmp/out.txt")" = 1 ] || fail "json: stdout is not one line"
    [ "$(json "$tmp/out.txt" 'o["exit_status"]')" = 0 ] || fail "json: exit_status"
    [ "$(json "$tmp/out.txt" 'o["result"]')" = "update successful" ] || fail "json: result"
    [ "$(json "$tmp/out.txt" 'o["rec_cnt"]')" = 42 ] || fail "json: rec_cnt"
    [ "$(json "$tmp/out.txt" 'o["S0_crc"]')" = "0x$crc" ] || fail "json: S0_crc"
    [ "$(json "$tmp/out.txt" 'o["calc_loadfile_crc"]')" = "0x$crc" ] || fail "json: calc crc"
    [ -n "$(json "$tmp/out.txt" 'o["serial_number"]')" ] || fail "json: serial number"
    report=$(json "$tmp/out.txt" 'o["report"]')
    [ -f "$report" ] || fail "json: report $report missing"
    json "$tmp/out.txt" '"\n".join(o["log"])' | cmp -s - "$report" || fail "json: log differs from report"
    [ "$(json "$tmp/out.txt" 'o["unacknowledged_records"]')" = 0 ] || fail "json: unacknowledged"

    # Records not acknowledged: counted in the JSON, a warning in log and report.
    mrxsim_stop_all
    start_sim nak-every=4
    rm -rf "$tmp/work"; mkdir -p "$tmp/work"
    update --json --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 0 ] || fail "nak json: exit $rc, want 0"
    [ "$(json "$tmp/out.txt" 'o["unacknowledged_records"]')" = 10 ] || fail "nak json: unacknowledged"
    report=$(json "$tmp/out.txt" 'o["report"]')
    grep -qx "warning: 10 of 40 records not acknowledged" "$report" || fail "no warning in the report"
    ;;
  report-folder)
    # A file where the report folder should be: nothing starts, exit 2, and
    # the reason is said before any port is opened.
    start_sim
    mkdir -p "$tmp/work"; echo x > "$tmp/work/report"
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 2 ] || fail "report folder is a file: exit $rc, want 2"
    grep -qx "report folder $tmp/work/report is not a folder" "$tmp/out.txt" ||
      fail "no reason in the log: $(cat "$tmp/out.txt")"
    grep -q 'open_com' "$tmp/out.txt" && fail "report folder is a file: the update started"
    grep -q 'The update was not started: the report folder .* is not a folder' "$tmp/err.txt" ||
      fail "no reason on stderr"

    # A missing report folder is made at the start, and said.
    rm -rf "$tmp/work"; mkdir -p "$tmp/work"
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 0 ] || fail "missing report folder: exit $rc, want 0"
    head -n 1 "$tmp/out.txt" | grep -qx "report folder created: $tmp/work/report" ||
      fail "creation not said: $(head -n 1 "$tmp/out.txt")"
    ;;
  report-fsize)
    # A file size limit: the write fails and says so, no SIGXFSZ. The log
    # goes to /dev/null, which has no size, so that only the report hits it.
    start_sim
    mkdir -p "$tmp/work/report"
    (cd "$tmp/work" && timeout 120 prlimit --fsize=300 "$mrxcli" update --port "$tmp/mrx5" \
      "$tmp/app.srec" > /dev/null 2> "$tmp/err.txt") && rc=0 || rc=$?
    [ "$rc" = 3 ] || fail "file size limit: exit $rc, want 3"
    grep -q 'report was not saved.*File too large' "$tmp/err.txt" || fail "no EFBIG reason"
    [ -z "$(ls -A "$tmp/work/report")" ] || fail "file left behind: $(ls -A "$tmp/work/report")"
    ;;
  crc-not-hex)
    # The right CRC, not as hexadecimal text: it reads as 0 and fails.
    start_sim crc-not-hex
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 1 ] || fail "exit $rc, want 1"
    grep -qix "new_crc 0x $crc" "$tmp/out.txt" || fail "no new_crc line with the blank"
    expect_tail "crc_compare fail" "close_com ok" "crc mismatch" "done: update failed"
    no_report
    ;;
  usage)
    # No current folder: nothing starts, and it is said.
    mkdir -p "$tmp/gone"
    set +e
    (cd "$tmp/gone" && rmdir "$tmp/gone" &&
      "$mrxcli" update --port "$tmp/nothing-here" "$tmp/app.srec" > "$tmp/out.txt" 2> "$tmp/err.txt")
    rc=$?
    set -e
    [ "$rc" = 2 ] || fail "no current folder: exit $rc, want 2"
    grep -q 'current folder cannot be determined' "$tmp/err.txt" || fail "no current folder message"
    [ ! -s "$tmp/out.txt" ] || fail "no current folder: something started"

    # --json when nothing starts: still one object with the exit status.
    update --json --port "$tmp/nothing-here" "$tmp/missing.srec"
    [ "$rc" = 2 ] || fail "json missing loadfile: exit $rc, want 2"
    /usr/bin/python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); assert o["exit_status"]==2 and o["report"] is None, o' "$tmp/out.txt" ||
      fail "json missing loadfile: $(cat "$tmp/out.txt")"

    update --port "$tmp/nothing-here" "$tmp/missing.srec"
    [ "$rc" = 2 ] || fail "missing loadfile: exit $rc, want 2"
    grep -qx 'no loadfile ..' "$tmp/out.txt" || fail "no 'no loadfile ..' line"
    grep -q 'missing.srec' "$tmp/err.txt" || fail "error does not name the file"
    update
    [ "$rc" = 2 ] || fail "no FILE: exit $rc, want 2"
    update --port "$tmp/nothing-here" "$tmp/app.srec"
    [ "$rc" = 1 ] || fail "no instrument: exit $rc, want 1"
    expect_tail "open_com fail" "failed open com" "done: update failed"
    /usr/bin/env python3 "$here/update_make_loadfile.py" "$tmp/bad.srec" 3 --bad-crc > /dev/null
    update --port "$tmp/nothing-here" "$tmp/bad.srec"
    [ "$rc" = 1 ] || fail "bad crc: exit $rc, want 1"
    expect_tail "bad loadfile crc" "done: update failed"
    ;;
  power-loss)
    # The power fails as the 4th record arrives (command line 20); it comes
    # back in the bootloader (its stored CRC was cleared) under a new pty.
    # The update fails; a second one, from the bootloader, succeeds.
    start_sim power-loss=20
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 1 ] || fail "exit $rc, want 1"
    expect_tail "warning: 16 of 40 records not acknowledged" "failed programming" "done: update failed"
    grep -q '^programming stopped: records 4 to 19 not acknowledged' "$tmp/out.txt" ||
      fail "no reason for the stop"
    no_report
    sleep 2
    update --port "$tmp/mrx5" "$tmp/app.srec"
    [ "$rc" = 0 ] || fail "recovery: exit $rc, want 0"
    grep -qx "bootloader version: MRX5 boot 1.07" "$tmp/out.txt" || fail "recovery: no bootloader"
    grep -qix "new_crc 0x$crc" "$tmp/out.txt" || fail "recovery: not the loadfile's CRC"
    grep -qx 'done: update successful' "$tmp/out.txt" || fail "recovery: no success line"
    ;;
  babble)
    start_sim babble
    # Two exchanges, each given up by its drain (4096 bytes or 1 s).
    run 5000 1 probe --port "$tmp/mrx5"
    [ "$(cat "$tmp/out.txt")" = "open_com fail" ] || fail "probe printed $(cat "$tmp/out.txt")"
    run 5000 3 send --port "$tmp/mrx5" ver
    grep -q "no reply" "$tmp/err.txt" || fail "send said $(cat "$tmp/err.txt")"
    run 10000 1 update --port "$tmp/mrx5" "$tmp/app.srec"
    expect_tail "open_com fail" "failed open com" "done: update failed"
    no_report
    mrxsim_stop_all

    start_sim babble=5
    run 60000 1 update --port "$tmp/mrx5" "$tmp/app.srec"
    expect_tail "warning: 1 of 40 records not acknowledged" "failed programming" "done: update failed"
    grep -q '^programming stopped: record 6 was answered by noise without end' "$tmp/out.txt" ||
      fail "no reason for the stop"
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
    expect_tail "failed programming" "done: update failed"
    grep -q '^programming stopped: records [0-9]* to [0-9]* not acknowledged' "$tmp/out.txt" ||
      fail "no reason for the stop"
    # A run of unacknowledged records (50 ms each, or a write time-out) ends
    # it; far less than the 75 s the rest would take.
    [ "$took" -le 30000 ] || fail "took $took ms"
    echo "stopped peer: the update ended after $took ms"
    ;;
  held)
    start_sim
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
      grep -q "is in use by mrxcli (process " "$tmp/probe.txt" ||
        fail "a probe in the restart gap was not told who holds the port: $(cat "$tmp/probe.txt")"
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
  signals)
    start_sim
    # in_bootloader: the instrument answers "ver" with its bootloader's version.
    ver() { "$mrxcli" send --port "$tmp/mrx5" ver 2> "$tmp/send.err" || true; }
    # --foreground: timeout would pass a signal on to its child twice (to the
    # child and to its process group), and a second request stops for good.
    start_update() {
      mkdir -p "$tmp/work"
      (cd "$tmp/work" && exec timeout --foreground 120 "$mrxcli" update --port "$tmp/mrx5" "$tmp/app.srec" \
        > "$tmp/out.txt" 2> "$tmp/err.txt") &
      cli=$!
    }
    left="the instrument is left in its bootloader; a new update brings it back"

    # Before the erase (in the second after "bl"): at once.
    start_update
    wait_for_line "run bootloader .."
    t0=$(now_ms)
    kill -TERM "$cli"
    rc=0
    wait "$cli" || rc=$?
    took=$(( $(now_ms) - t0 ))
    [ "$rc" = 1 ] || fail "SIGTERM before the erase: exit $rc, want 1"
    expect_tail "run bootloader .." "stopped (SIGTERM) before the erase: $left" "done: update failed"
    [ "$took" -le 1500 ] || fail "SIGTERM before the erase took $took ms"
    grep -q '^erase_flash' "$tmp/out.txt" && fail "erased after SIGTERM"
    sleep 2.5  # the restart into the bootloader
    ver | grep -q boot || fail "not in its bootloader after SIGTERM: $(ver)"

    # During the erase: the first signal warns, the second stops.
    start_update
    wait_for_line "erase_flash 5 ok"
    kill -HUP "$cli"
    wait_for_line "stop requested (SIGHUP): stopping now leaves the instrument in its bootloader; the update goes on, a second stop request stops it there"
    kill -0 "$cli" || fail "the first signal ended the update"
    kill -INT "$cli"
    rc=0
    wait "$cli" || rc=$?
    [ "$rc" = 1 ] || fail "SIGHUP, SIGINT: exit $rc, want 1"
    expect_tail "stopped (SIGINT): $left" "done: update failed"
    # The log is in a file: the answers to the signals reach stderr too.
    grep -q "^mrxcli update: stop requested (SIGHUP): stopping now leaves" "$tmp/err.txt" ||
      fail "the first signal's answer is not on stderr: $(cat "$tmp/err.txt")"
    grep -qx "mrxcli update: stopped (SIGINT): $left" "$tmp/err.txt" ||
      fail "the stop is not on stderr: $(cat "$tmp/err.txt")"
    grep -q '^programming flash' "$tmp/out.txt" && fail "programmed after the second signal"
    ver | grep -q boot || fail "not in its bootloader after SIGINT: $(ver)"

    # stdout closed early: the update goes on, its log on stderr, and brings
    # the instrument back. One Ctrl-C that arrives twice (from the terminal
    # and from a wrapper that passes it on) is one request: a warning only.
    mkfifo "$tmp/pipe"
    (cd "$tmp/work" && exec "$mrxcli" update --port "$tmp/mrx5" "$tmp/app.srec" \
      > "$tmp/pipe" 2> "$tmp/err.txt") &
    cli=$!
    head -1 < "$tmp/pipe" > "$tmp/head.txt"
    for _ in $(seq 1000); do grep -qx "erase_flash 5 ok" "$tmp/err.txt" && break; sleep 0.01; done
    kill -INT "$cli"
    kill -INT "$cli"
    rc=0
    wait "$cli" || rc=$?
    [ "$rc" = 0 ] || fail "update | head -1: exit $rc, want 0: $(cat "$tmp/err.txt")"
    [ "$(grep -c '^stop requested (SIGINT)' "$tmp/err.txt")" = 1 ] ||
      fail "a doubled Ctrl-C: $(grep stop "$tmp/err.txt")"
    grep -q '^loadfile: ' "$tmp/head.txt" || fail "head saw $(cat "$tmp/head.txt")"
    grep -q '^mrxcli update: stdout cannot be written (Broken pipe)' "$tmp/err.txt" ||
      fail "no word of the closed stdout: $(cat "$tmp/err.txt")"
    [ "$(tail -n 1 "$tmp/err.txt")" = "report: $(ls "$tmp"/work/report/fwupdate_*.txt)" ] ||
      fail "the log on stderr does not end with the report: $(tail -n 3 "$tmp/err.txt")"
    grep -qx 'done: update successful' "$tmp/err.txt" || fail "no success on stderr"
    [ "$(ver)" = "?" ] || fail "the application does not answer: $(ver)"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
