#!/usr/bin/env bash
# Loadfile CRCs against outside references, and the mrxcli check and s0
# commands as a user runs them. Loadfiles are made by objcopy from random
# binaries; the CRC of `mrxcli check` must equal srec_cat's STM32 CRC and
# crcmod's CRC-32/MPEG-2 over the byte-swapped image words.
#
# Usage: tests/e2e/loadfile_reference.sh MRXCLI
set -uo pipefail
mrxcli="$(realpath "${1:?usage: loadfile_reference.sh MRXCLI}")"
src="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# CRC of the image at 0x08020000..0x080FFFFF by srec_cat's STM32 filter.
srec_cat_crc() {
  srec_cat "$1" -fill 0xFF 0x08020000 0x08100000 -crop 0x08020000 0x08100000 \
    -STM32-Little-Endian 0x08100000 -crop 0x08100000 0x08100004 -o - -hex-dump 2> /dev/null |
    awk '{ printf "0x%s%s%s%s\n", tolower($5), tolower($4), tolower($3), tolower($2) }'
}

# CRC-32/MPEG-2 by crcmod over the image words, each fed high byte first.
crcmod_crc() {
  srec_cat "$1" -fill 0xFF 0x08020000 0x08100000 -crop 0x08020000 0x08100000 \
    -offset -0x08020000 -o "$tmp/image.bin" -binary 2> /dev/null
  /usr/bin/python3 - "$tmp/image.bin" <<'PY'
import sys, crcmod.predefined
data = open(sys.argv[1], "rb").read()
assert len(data) == 0xE0000, len(data)
swapped = b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))
print("0x%08x" % crcmod.predefined.mkCrcFun("crc-32-mpeg")(swapped))
PY
}

field() { sed -n "s/^$1: //p"; }

# name size address srec-len seed
cases=(
  "small 64 0x08020000 16 1"
  "sample-size 32768 0x08020000 16 2"
  "eight-word-records 40960 0x08040000 32 3"
  "one-word-records 4096 0x080F0000 4 4"
  "unaligned 4000 0x08020002 16 5"
  "full-image 917504 0x08020000 16 6"
  "image-tail 64 0x080FFFC0 16 7"
)
for c in "${cases[@]}"; do
  read -r name size address len seed <<< "$c"
  python3 -c "import random,sys; random.seed($seed); sys.stdout.buffer.write(random.randbytes($size))" > "$name.bin"
  objcopy -I binary -O srec --srec-forceS3 --srec-len="$len" --change-addresses="$address" \
    "$name.bin" "$name.raw"
  # objcopy's S0 header is not a CRC record: drop it and read the records.
  tail -n +2 "$name.raw" > "$name.srec"
  out="$("$mrxcli" check "$name.srec")"; rc=$?
  [ "$rc" = 1 ] || fail "$name: check without S0 record exits $rc, want 1"
  echo "$out" | grep -qx "bad loadfile crc" || fail "$name: no 'bad loadfile crc'"
  ours="$(echo "$out" | field calc_loadfile_crc)"
  ref1="$(srec_cat_crc "$name.srec")"
  ref2="$(crcmod_crc "$name.srec")"
  echo "$name: mrxcli $ours, srec_cat $ref1, crcmod $ref2"
  [ -n "$ours" ] && [ "$ours" = "$ref1" ] && [ "$ours" = "$ref2" ] || fail "$name: CRCs differ"

  # Head the file with the S0 record that `mrxcli s0` prints: the update
  # accepts it, and srec_cat finds its checksum right.
  s0="$("$mrxcli" s0 "$name.srec" | tail -n 1)"
  { printf '%s\r\n' "$s0"; cat "$name.srec"; } > "$name.good.srec"
  out="$("$mrxcli" check "$name.good.srec")" || fail "$name: check with S0 record exits $?"
  [ "$(echo "$out" | tail -n 1)" = "loadfile ok" ] || fail "$name: not 'loadfile ok'"
  [ "$(echo "$out" | field S0_crc)" = "$ours" ] || fail "$name: S0_crc is not $ours"
  srec_cat "$name.good.srec" -o /dev/null 2> "$name.err" || fail "$name: srec_cat: $(cat "$name.err")"

  # The same records with LF and with CR line ends.
  tr -d '\r' < "$name.good.srec" > "$name.lf.srec"
  tr -d '\n' < "$name.good.srec" > "$name.cr.srec"
  for v in lf cr; do
    "$mrxcli" check "$name.$v.srec" > "$name.$v.out" || fail "$name: $v line ends refused"
    [ "$(field calc_loadfile_crc < "$name.$v.out")" = "$ours" ] || fail "$name: $v CRC differs"
  done
done

# --- command behaviour --------------------------------------------------------
expect() {  # expect WANT_RC DESCRIPTION -- command...
  local want=$1 what=$2; shift 3
  "$@" > out.txt 2> err.txt; local rc=$?
  [ "$rc" = "$want" ] || fail "$what: exit $rc, want $want (stderr: $(cat err.txt))"
}

expect 0 "check on the application sample" -- "$mrxcli" check "$src/samples/mrx5_app.srec"
grep -qx "loadfile ok" out.txt || fail "application sample not ok"
expect 1 "check on the boot-loader sample" -- "$mrxcli" check "$src/samples/mrx5_blx.srec"
grep -qx "SR_BAD_ADR (1)" out.txt || fail "boot-loader sample: $(cat out.txt)"
expect 2 "check on a missing file" -- "$mrxcli" check "$tmp/none.srec"
grep -q "none.srec" err.txt || fail "missing file not named on stderr"
grep -qi "no such file" err.txt || fail "missing file reason not given"
expect 2 "check on a directory" -- "$mrxcli" check "$tmp"
expect 2 "check without a file" -- "$mrxcli" check
expect 2 "unknown option" -- "$mrxcli" check --frob small.srec
expect 2 "no command" -- "$mrxcli"
expect 0 "help" -- "$mrxcli" --help
grep -q "check" out.txt && grep -q "s0" out.txt || fail "--help lists no commands"
expect 0 "check help" -- "$mrxcli" check --help
grep -qi "exit" out.txt || fail "check --help does not explain exit status"
expect 0 "s0 help" -- "$mrxcli" s0 --help
grep -q -- "--bootloader" out.txt || fail "s0 --help does not explain --bootloader"

# A stored CRC one off, and a rejected line.
awk 'NR == 1 { d = substr($0, 28, 1) == "0" ? "1" : "0"; $0 = substr($0, 1, 27) d substr($0, 29) } 1' \
  small.good.srec > off.srec
expect 1 "check with a wrong stored CRC" -- "$mrxcli" check off.srec
grep -qx "bad loadfile crc" out.txt || fail "wrong CRC not reported"
sed '3s/..\r$/00\r/' small.good.srec > badcs.srec
expect 1 "check with a bad checksum" -- "$mrxcli" check badcs.srec
[ "$(tail -n 1 out.txt)" = "SR_BAD_CS (2)" ] || fail "bad checksum line: $(tail -n 1 out.txt)"
expect 1 "s0 with a bad checksum" -- "$mrxcli" s0 badcs.srec
[ "$(tail -n 1 out.txt)" = "SR_BAD_CS (2)" ] || fail "s0 bad checksum line: $(tail -n 1 out.txt)"

# s0 prints exactly the run's lines; only --bootloader writes urbinary files.
mkdir app blx
(cd app && "$mrxcli" s0 ../small.good.srec > /dev/null) || fail "s0 application exits $?"
[ "$(ls -A app)" = "" ] || fail "s0 application wrote files: $(ls -A app)"
"$mrxcli" s0 small.good.srec > s0.txt
[ "$(wc -l < s0.txt)" = 5 ] || fail "s0 application prints $(wc -l < s0.txt) lines, want 5"
[ "$(sed -n 1p s0.txt)" = "loadfile: small.good.srec" ] || fail "s0 first line: $(sed -n 1p s0.txt)"
[ "$(sed -n 2p s0.txt)" = "rec_cnt: 6" ] || fail "s0 rec_cnt line: $(sed -n 2p s0.txt)"
[ "$(sed -n 5p s0.txt)" = "$(head -n 1 small.good.srec | tr -d '\r')" ] || fail "s0 record differs"
(cd blx && "$mrxcli" s0 --bootloader "$src/samples/mrx5_blx.srec" > s0.txt) || fail "s0 --bootloader exits $?"
[ "$(sed -n 4p blx/s0.txt)" = "create urbinary from $src/samples/mrx5_blx.srec" ] ||
  fail "s0 --bootloader line 4: $(sed -n 4p blx/s0.txt)"
[ "$(wc -l < blx/s0.txt)" = 6 ] || fail "s0 --bootloader prints $(wc -l < blx/s0.txt) lines, want 6"
[ "$(wc -c < blx/ub_0.c)" = $((27 + 4096 * 11 + 256 + 3)) ] || fail "ub_0.c size $(wc -c < blx/ub_0.c)"
[ "$(wc -c < blx/ub_1.c)" = $((27 + 20480 * 11 + 1280 + 3)) ] || fail "ub_1.c size $(wc -c < blx/ub_1.c)"
# ub_0.c holds the first 8 KiB of the boot-loader sample: compare word by word.
srec_cat "$src/samples/mrx5_blx.srec" -crop 0x08000000 0x08002000 -offset -0x08000000 \
  -o blx.bin -binary
/usr/bin/python3 - blx.bin blx/ub_0.c <<'PY' || fail "ub_0.c words differ from the image"
import struct, sys
data = open(sys.argv[1], "rb").read()
text = open(sys.argv[2], "rb").read().decode()
words = [int(w, 16) for w in text.split("{\r", 1)[1].split("\r\r};")[0].replace("\r", "").split(",") if w]
assert len(words) == 4096, len(words)
want = list(struct.unpack("<2048I", data)) + [0xFFFFFFFF] * 2048
assert words == want
PY
[ "$(ls blx)" = "$(printf 's0.txt\nub_0.c\nub_1.c')" ] || fail "s0 --bootloader left: $(ls blx)"
expect 2 "s0 on a missing file" -- "$mrxcli" s0 none.srec
grep -qx "no loadfile .." out.txt || fail "s0 missing file: $(cat out.txt)"
grep -q "none.srec" err.txt || fail "s0 missing file not named on stderr"

# The loadfile is only read.
sum_before="$(sha256sum small.good.srec)"
chmod a-w small.good.srec
"$mrxcli" s0 --bootloader small.good.srec > /dev/null
"$mrxcli" check small.good.srec > /dev/null
[ "$(sha256sum small.good.srec)" = "$sum_before" ] || fail "loadfile changed"

if [ "$failures" != 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all loadfile reference checks passed"
