#!/usr/bin/env bash
# The firmware update benchmark: a full-size image (0xE0000 bytes, 57,344
# records) through `mrxcli update` against mrxsim at 115200 baud, in real
# time, compared with the protocol floor. Takes about six minutes.
#
# The floor comes from bench/update_bench, which runs the same update against
# the same simulated instrument in virtual time: its virtual time holds every
# wait of the sequence, every 25 ms read time-out (the drain of each command
# and the empty-read allowances), the 10 ms pause of each command, the
# simulator's processing (replies, erase, CRC, programming each record) and
# the wire time of every byte at 10 bits a byte, and none of the tool's own
# time. It also adds the same terms up one by one (the additive floor, which
# counts wire time and the 10 ms pauses as if they never overlapped).
#
# Usage: bench/update.sh BUILD_DIR   (scripts/bench passes it)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-${MRX_BUILD:?build folder}}")"
. "$src/scripts/lib/mrxsim.sh"
mrxsim_bench_begin mrxcli mrxsim update_bench

echo "floor: the same update in virtual time"
"$build/bench/update_bench" --benchmark_format=json > "$tmp/floor.json"
read -r virtual_s additive_s tool_us bytes_out bytes_in empty slept commands < <(
  python3 - "$tmp/floor.json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
b = next(v for k, v in runs.items() if "/115200" in k)
print(b["virtual_s"], b["additive_floor_s"], b["us_per_record"] * 1e6, int(b["bytes_out"]),
      int(b["bytes_in"]), int(b["empty_reads"]), int(b["slept_ms"]), int(b["commands"]))
PY
)

records=57344
python3 "$src/tests/e2e/update_make_loadfile.py" "$tmp/full.srec" "$records" > /dev/null
"$build/bin/mrxcli" check "$tmp/full.srec" > /dev/null

mrxsim_start "$build/bin/mrxsim" "$tmp/mrx5" --baud 115200 || exit 1

echo "real time: mrxcli update of $records records at 115200 baud"
mkdir -p "$tmp/work"
t0=$(date +%s%N)
# The CPU time mrxcli itself used (user + system), beside the wall time.
cpu_us=$(cd "$tmp/work" && python3 -c '
import resource, subprocess, sys
with open(sys.argv[1], "w") as log:
    rc = subprocess.call(sys.argv[2:], stdout=log)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(int((r.ru_utime + r.ru_stime) * 1e6))
sys.exit(rc)' "$tmp/log.txt" "$build/bin/mrxcli" update --port "$tmp/mrx5" "$tmp/full.srec")
t1=$(date +%s%N)
echo "  took $(( (t1 - t0) / 1000000 )) ms"
grep -qx 'done: update successful' "$tmp/log.txt" ||
  { echo "update bench: the update did not succeed" >&2; tail "$tmp/log.txt" >&2; exit 1; }
grep -q '^report: ' "$tmp/log.txt" || { echo "update bench: no report" >&2; exit 1; }

python3 - "$(( (t1 - t0) / 1000 ))" "$virtual_s" "$additive_s" "$tool_us" "$bytes_out" \
  "$bytes_in" "$empty" "$slept" "$commands" "$records" "$cpu_us" <<'PY'
import sys
real_us, virtual_s, additive_s, tool_us = int(sys.argv[1]), *map(float, sys.argv[2:5])
bytes_out, bytes_in, empty, slept, commands, records, cpu_us = map(int, sys.argv[5:12])
real_s = real_us / 1e6
wire_s = (bytes_out + bytes_in) * 10 / 115200
print(f"  bytes sent {bytes_out}, received {bytes_in}: wire time {wire_s:.3f} s at 115200 8N1")
print(f"  commands {commands}: 10 ms pauses {commands * 0.010:.3f} s; sleeps in all {slept / 1e3:.3f} s")
print(f"  empty 25 ms reads (drains and allowances) {empty}: {empty * 0.025:.3f} s")
print(f"  floor (virtual time of the same update)  {virtual_s:9.3f} s")
print(f"  floor (terms added up)                   {additive_s:9.3f} s")
print(f"  real time                                {real_s:9.3f} s")
print(f"  ratio to the floor                       {real_s / virtual_s:9.4f}   (goal <= 1.02)")
print(f"  ratio to the added-up floor              {real_s / additive_s:9.4f}")
print(f"  time above the floor per record          {(real_s - virtual_s) / records * 1e6:9.1f} us")
print(f"  tool + model CPU per record in-process   {tool_us:9.2f} us")
print(f"  mrxcli CPU (user + system) per record     {cpu_us / records:9.2f} us")
PY
