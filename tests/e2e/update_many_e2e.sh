#!/usr/bin/env bash
# mrxcli update with several instruments at once (mrxsim on ptys, real time):
# three updates in parallel of which one is refused its erase and fails
# alone; every log line names its port, one report each holding its own log;
# the summary; --json lines; a duplicate or unknown --port starts nothing.
#
#   update_many_e2e.sh MRXCLI MRXSIM
set -euo pipefail
cli=$(realpath "$1")
sim=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/mrxsim.sh"
mrxsim_e2e_begin update-many
export MRX5_LOCK_DIR=$work/locks
mkdir -p "$work/locks" "$work/report"
cd "$work"

/usr/bin/env python3 "$here/update_make_loadfile.py" "$work/app.srec" 20 > /dev/null
start_sim a --trace --restart-ms 300
start_sim b --trace --restart-ms 300 --fault refuse-erase=7
start_sim c --trace --restart-ms 300

run 1 update --port "$work/a" --port "$work/b" --port "$work/c" "$work/app.srec"
for p in a c; do
  printf '%s\n' "$out" | grep -qxF "[$work/$p] done: update successful" || fail "$p did not succeed: $out"
done
printf '%s\n' "$out" | grep -qxF "[$work/b] failed erase flash" || fail "b did not fail its erase"
# Every log line carries its port.
printf '%s\n' "$out" | sed -n '/^$/q;p' | grep -v '^\[' && fail "a log line without its port"
reports=(report/fwupdate_*.txt)
[ "${#reports[@]}" = 2 ] || fail "want 2 reports, got ${#reports[@]}"
for r in "${reports[@]}"; do
  grep -q '^\[' "$r" && fail "$r holds prefixed lines"
  [ "$(grep -c '^done: update successful$' "$r")" = 1 ] || fail "$r is not one update's log"
done
# The reports are a's and c's: each names itself and holds that one's lines.
printf '%s\n' "$out" | grep -q "^$work/b  *-  *-  *failed  *-$" || fail "summary row of b: $out"
printf '%s\n' "$out" | grep -qx "1 of 3 updates did not succeed: $work/b" || fail "no failure count"
grep -q '^mrxsim: < bt' "$work/b.err" && fail "b was booted after its failed erase"

# --json: one object per instrument, then the summary.
rm -f report/*
run 1 update --json --port "$work/c" --port "$work/b" "$work/app.srec"
/usr/bin/python3 - "$out" "$work" <<'PY' || fail "--json printed: $out"
import json, sys
lines = sys.argv[1].splitlines()
work = sys.argv[2]
assert len(lines) == 3, lines
c, b, summary = (json.loads(l) for l in lines)
assert c["port"] == work + "/c" and c["result"] == "update successful" and c["exit_status"] == 0
assert c["report"] and c["log"][-1].startswith("report: "), c
assert b["exit_status"] == 1 and b["report"] is None
assert [r["result"] for r in summary["summary"]] == ["success", "failed"], summary
assert summary["exit_status"] == 1
PY

run 2 update --port "$work/a" --port "$work/a" "$work/app.srec"
printf '%s\n' "$err" | grep -q 'names the instrument of --port' || fail "duplicate: $err"
run 2 update --port "$work/a" --port "$work/nothere" "$work/app.srec"
printf '%s\n' "$err" | grep -q 'nothere.*is not an instrument port' || fail "unknown: $err"
[ -z "$out" ] || fail "something started: $out"
# Ctrl-C: the first only says so and the updates go on (they reach the
# erase); the second stops each where it is, its log saying where it is left.
/usr/bin/env python3 "$here/update_make_loadfile.py" "$work/big.srec" 400 > /dev/null
rm -f report/*
"$cli" update --port "$work/a" --port "$work/c" "$work/big.srec" > "$work/sig.out" 2> "$work/sig.err" &
pid=$!
sleep 1.5
kill -INT "$pid"
for _ in $(seq 100); do
  [ "$(grep -c '] erase_flash 11 ok$' "$work/sig.out")" = 2 ] && break
  sleep 0.1
done
kill -INT "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 1 ] || fail "two Ctrl-C: exit $rc, want 1"
grep -q 'stop requested (SIGINT): no new update starts; the running ones go on' "$work/sig.err" ||
  fail "the first Ctrl-C was not said: $(cat "$work/sig.err")"
for p in a c; do
  grep -qxF "[$work/$p] erase_flash 11 ok" "$work/sig.out" || fail "$p did not go on after the first Ctrl-C"
  grep -qF "[$work/$p] stopped (SIGINT): the instrument is left in its bootloader" "$work/sig.out" ||
    fail "$p: where it is left is not said: $(cat "$work/sig.out")"
done
echo "ok: several updates at once"
