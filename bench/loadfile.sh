#!/usr/bin/env bash
# The loadfile benchmarks: the library work (Google Benchmark), then
# `mrxcli check` and srec_cat computing the STM32 CRC of the same full-size
# loadfile, timed in alternated pairs (21 by default, MRX_BENCH_RUNS).
#
# Usage: bench/loadfile.sh BUILD_DIR   (scripts/bench passes it)
set -euo pipefail
build="$(realpath "${1:-${MRX_BUILD:?build folder}}")"
runs="${MRX_BENCH_RUNS:-21}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$build/bench/loadfile_bench" --benchmark_min_time=0.5

# A full image: 917,504 random bytes at 0x08020000, 57,344 records of 16 bytes,
# headed by its S0 CRC record.
python3 -c "import random,sys; random.seed(1); sys.stdout.buffer.write(random.randbytes(0xE0000))" \
  > "$tmp/full.bin"
objcopy -I binary -O srec --srec-forceS3 --srec-len=16 --change-addresses=0x08020000 \
  "$tmp/full.bin" "$tmp/raw.srec"
tail -n +2 "$tmp/raw.srec" > "$tmp/records.srec"
s0="$("$build/bin/mrxcli" s0 "$tmp/records.srec" | tail -n 1)"
{ printf '%s\r\n' "$s0"; cat "$tmp/records.srec"; } > "$tmp/full.srec"
echo "loadfile: $(wc -l < "$tmp/full.srec") lines, $(wc -c < "$tmp/full.srec") bytes"

# The same records last line first: the check reads them into the image.
{ printf '%s\r\n' "$s0"; grep '^S3' "$tmp/records.srec" | tac; grep -v '^S3' "$tmp/records.srec"; } \
  > "$tmp/reversed.srec"

ours() { "$build/bin/mrxcli" check "$tmp/full.srec" > /dev/null; }
srec_cat_crc=(srec_cat "$tmp/full.srec" -fill 0xFF 0x08020000 0x08100000 -crop 0x08020000 0x08100000
              -STM32-Little-Endian 0x08100000 -crop 0x08100000 0x08100004 -o - -hex-dump)
theirs() { "${srec_cat_crc[@]}" > /dev/null 2>&1; }
ours || { echo "loadfile bench: mrxcli check refused the file" >&2; exit 1; }

# Wall times in microseconds of $runs alternated pairs (ours, then theirs),
# so that a change in the machine's load falls on both alike. The clock is
# bash's own EPOCHREALTIME, so no extra process is timed with the command.
ours_times=()
theirs_times=()
ratios=()
theirs  # warm-up
for ((i = 0; i < runs; i++)); do
  t0=${EPOCHREALTIME/[.,]/}; ours; t1=${EPOCHREALTIME/[.,]/}; theirs; t2=${EPOCHREALTIME/[.,]/}
  ours_times+=($((t1 - t0)))
  theirs_times+=($((t2 - t1)))
  ratios+=("$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.3f", b / a }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

reversed_times=()
for ((i = 0; i < runs; i++)); do
  t0=${EPOCHREALTIME/[.,]/}
  "$build/bin/mrxcli" check "$tmp/reversed.srec" > /dev/null
  reversed_times+=($((${EPOCHREALTIME/[.,]/} - t0)))
done

if command -v hyperfine > /dev/null; then
  hyperfine -N --warmup 3 --runs "$runs" \
    "$build/bin/mrxcli check $tmp/full.srec" "${srec_cat_crc[*]}" || true
fi
awk -v a="$(median "${ours_times[@]}")" -v b="$(median "${theirs_times[@]}")" \
    -v r="$(median "${ratios[@]}")" -v n="$runs" -v rev="$(median "${reversed_times[@]}")" 'BEGIN {
  printf "load average:          %s\n", "'"$(cut -d' ' -f1-3 /proc/loadavg)"'"
  printf "mrxcli check:          %8.2f ms (median of %d alternated pairs)\n", a / 1000, n
  printf "  records reversed:    %8.2f ms (read again into the image; median of %d)\n", rev / 1000, n
  printf "srec_cat STM32 CRC:    %8.2f ms\n", b / 1000
  printf "mrxcli check is %.1fx faster (median of the pairs\x27 ratios; goal: at least 20x)\n", r
}'
