#!/usr/bin/env bash
# The settings benchmark: `mrxcli settings show` and `mrxcli settings load` of
# a file in which every setting differs (tests/fixtures/settings/full.json)
# against mrxsim at 115200 baud, in real time, compared with the same
# operations in virtual time (bench/settings_bench: the same code against the
# same simulated instrument, so its time is the protocol floor). The real
# time includes starting mrxcli. Goal: ratio 1.05 or less.
#
# Usage: bench/settings.sh BUILD_DIR   (scripts/bench passes it)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-${MRX_BUILD:?build folder}}")"
. "$src/scripts/lib/mrxsim.sh"
mrxsim_bench_begin mrxcli mrxsim settings_bench
file="$src/tests/fixtures/settings/full.json"
runs=5

echo "floor: the same operations in virtual time"
"$build/bench/settings_bench" --benchmark_format=json > "$tmp/floor.json"
read -r show_v load_v show_n load_n < <(python3 - "$tmp/floor.json" <<'PY'
import json, sys
b = {x["name"].split("/")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
s, l = b["BM_SettingsShow"], b["BM_SettingsLoad"]
print(s["virtual_s"], l["virtual_s"], int(s["commands"]), int(l["commands"]))
PY
)

mrxsim_start "$build/bin/mrxsim" "$tmp/mrx5" --baud 115200 || exit 1
cli="$build/bin/mrxcli"
ms() { echo $(( $(date +%s%N) / 1000000 )); }

show_ms=()
load_ms=()
for _ in $(seq $runs); do
  t0=$(ms); "$cli" settings show --port "$tmp/mrx5" > /dev/null; t1=$(ms)
  show_ms+=($((t1 - t0)))
  "$cli" settings defaults imperial --port "$tmp/mrx5" > /dev/null  # every setting differs again
  t0=$(ms); "$cli" settings load --port "$tmp/mrx5" "$file" > /dev/null; t1=$(ms)
  load_ms+=($((t1 - t0)))
  "$cli" settings defaults imperial --port "$tmp/mrx5" > /dev/null
done

python3 - "$show_v" "$load_v" "$show_n" "$load_n" "${show_ms[*]}" "${load_ms[*]}" <<'PY'
import statistics, sys
show_v, load_v = float(sys.argv[1]), float(sys.argv[2])
show_n, load_n = int(sys.argv[3]), int(sys.argv[4])
for name, v, n, runs in (("show", show_v, show_n, sys.argv[5]), ("load", load_v, load_n, sys.argv[6])):
    real = [int(x) / 1e3 for x in runs.split()]
    med = statistics.median(real)
    print(f"  settings {name}: {n} commands")
    print(f"    floor (virtual time)     {v:8.3f} s")
    print(f"    real time, median of {len(real)}  {med:8.3f} s   (min {min(real):.3f}, max {max(real):.3f})")
    print(f"    ratio to the floor       {med / v:8.4f}   (goal <= 1.05)")
PY
