#!/usr/bin/env bash
# Several updates at once: one mrxcli updating 16 simulated instruments
# (mrxsim at 115200 baud, each on its own pty) against the same mrxcli
# updating one, in real time. The goal: 16 take at most 1.05 x the time of
# one, and the CPU per record stays that of a single update.
#
# Usage: bench/update_many.sh BUILD_DIR [RECORDS] [INSTRUMENTS]   (scripts/bench passes BUILD_DIR)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-${MRX_BUILD:?build folder}}")"
records=${2:-4000}
count=${3:-16}
. "$src/scripts/lib/mrxsim.sh"
mrxsim_bench_begin mrxcli mrxsim

python3 "$src/tests/e2e/update_make_loadfile.py" "$tmp/app.srec" "$records" > /dev/null
export MRX5_LOCK_DIR="$tmp/locks"
mkdir -p "$MRX5_LOCK_DIR"
ports=()
for n in $(seq "$count"); do
  mrxsim_start "$build/bin/mrxsim" "$tmp/mrx5-$n" --baud 115200 || exit 1
  ports+=(--port "$tmp/mrx5-$n")
done

# timed NAME ARGS...: mrxcli ARGS in a fresh folder; prints "wall_us cpu_us".
timed() {
  local name=$1
  shift
  mkdir -p "$tmp/$name/report"
  (cd "$tmp/$name" && python3 -c '
import resource, subprocess, sys, time
t0 = time.monotonic()
with open(sys.argv[1], "w") as log:
    rc = subprocess.call(sys.argv[2:], stdout=log)
wall = time.monotonic() - t0
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(int(wall * 1e6), int((r.ru_utime + r.ru_stime) * 1e6))
sys.exit(rc)' "$tmp/$name/log.txt" "$build/bin/mrxcli" update "$@" "$tmp/app.srec")
}

echo "one instrument, $records records at 115200 baud"
read -r one_wall one_cpu < <(timed one --port "$tmp/mrx5-1")
grep -qx 'done: update successful' "$tmp/one/log.txt" || { echo "the single update failed" >&2; exit 1; }
echo "$count instruments at once, the same loadfile"
read -r many_wall many_cpu < <(timed many "${ports[@]}")
[ "$(grep -c '\] done: update successful$' "$tmp/many/log.txt")" = "$count" ] ||
  { echo "not every update succeeded:" >&2; tail -n "$((count + 3))" "$tmp/many/log.txt" >&2; exit 1; }
[ "$(ls "$tmp/many/report" | wc -l)" = "$count" ] || { echo "not $count reports" >&2; exit 1; }

python3 - "$one_wall" "$one_cpu" "$many_wall" "$many_cpu" "$records" "$count" <<'PY'
import sys
one_wall, one_cpu, many_wall, many_cpu, records, count = map(int, sys.argv[1:])
ratio = many_wall / one_wall
print(f"  one update                 {one_wall / 1e6:9.3f} s")
print(f"  {count} updates at once        {many_wall / 1e6:9.3f} s")
print(f"  ratio                      {ratio:9.4f}   (goal <= 1.05)")
print(f"  CPU per record, one        {one_cpu / records:9.2f} us")
print(f"  CPU per record, {count} at once {many_cpu / (records * count):9.2f} us")
sys.exit(0 if ratio <= 1.05 else 1)
PY
