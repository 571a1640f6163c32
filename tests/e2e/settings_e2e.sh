#!/usr/bin/env bash
# mrxcli settings against mrxsim on ptys, in real time: show, set with a unit
# switch, refused values, defaults, save -> load into a second instrument,
# a refused file, an instrument that keeps its old values, a silent one, one
# in its bootloader, one that refuses its defaults, files that are not what
# they seem.
#
#   settings_e2e.sh MRXCLI MRXSIM
set -euo pipefail
cli=$1
sim=$2
. "$(dirname "$0")/../../scripts/lib/mrxsim.sh"
mrxsim_e2e_begin settings
value() {  # value NAME: the VALUE of "NAME VALUE" in $out
  printf '%s\n' "$out" | sed -n "s/^$1 //p"
}
# Set commands the instrument received (its trace on stderr).
sets_in() { grep -Ec '^mrxsim: < s[uafvt] ' "$work/$1.err" || true; }

start_sim a --trace
start_sim b --trace
start_sim stale --trace --fault stale-settings
start_sim quiet --trace --fault silent
start_sim boot --trace --bootloader
start_sim stubborn --trace --fault refuse-defaults

run 0 settings show --port "$work/a"
[ "$(printf '%s\n' "$out" | wc -l)" = 24 ] || fail "show printed $(printf '%s\n' "$out" | wc -l) lines"
[ "$(value alt)" = feet ] && [ "$(value alth)" = off ] && [ "$(value clmbt)" = "50 fpm" ] &&
  [ "$(value frs)" = "lap/C" ] && [ "$(value top1)" = 0002 ] || fail "show printed: $out"
[ "$(sets_in a)" = 0 ] || fail "show sent set commands"

run 0 settings show --port "$work/a" --json
/usr/bin/python3 - "$out" <<'PY' || fail "show --json printed: $out"
import json, sys
j = json.loads(sys.argv[1])
keys = "alt roc bar temp sog alth altl clmb desc topt aut frs aof dat resp audio clmbt desct top1 top2 top3 top4 amb1 amb2".split()
assert list(j) == keys, list(j)
assert j["alt"] == "feet" and j["frs"] == "lapc" and j["alth"] == "off" and j["dat"] == 0
assert j["resp"] == 1.2 and j["clmbt"] == 50 and j["top1"] == 2
PY

# A unit switch with values in the new unit, then read back.
run 0 settings set --port "$work/a" alt=meter roc=mps alth=300 clmb=2.5 top3=0042 frs=toffc
[ "$(value alt)" = meter ] && [ "$(value alth)" = "300 m" ] && [ "$(value clmb)" = "2.5 mps" ] &&
  [ "$(value clmbt)" = "0.2 mps" ] && [ "$(value top3)" = 0042 ] && [ "$(value frs)" = "toff/C" ] ||
  fail "set printed: $out"
grep -q '^mrxsim: < su alt meter' "$work/a.err" || fail "no su alt meter"
run 0 settings set --port "$work/a" alt=feet
[ "$(value alth)" = "1000 ft" ] || fail "the alarm did not follow the unit: $(value alth)"

# Refused before anything is sent.
before=$(sets_in a)
for bad in alth=310 alth=350 clmb=2.55 nosuch=1 alt=metre clmbt=off "alt meter" top1=10000 resp=0.9; do
  run 2 settings set --port "$work/a" "$bad"
  case "$err" in *"(nothing was sent)"*|*"unknown setting"*|*"not allowed"*|*"not NAME=VALUE"*) ;;
    *) fail "set $bad said: $err" ;; esac
done
# The unit given in the same call is the unit of the values.
run 2 settings set --port "$work/a" alt=meter alth=3300
case "$err" in *"alth: '3300' is not allowed; allowed: off or -125..1000 m"*) ;; *) fail "said: $err" ;; esac
[ "$(sets_in a)" = "$before" ] || fail "a refused set sent commands"

# Defaults, then show.
run 0 settings defaults metric --port "$work/b"
[ "$(value alt)" = meter ] && [ "$(value sog)" = kmh ] || fail "defaults metric printed: $out"
grep -q '^mrxsim: < sd met' "$work/b.err" || fail "no sd met"
run 2 settings defaults sideways --port "$work/b"

# Save a, load into b (other settings), the same show.
run 0 settings save --port "$work/a" "$work/a.json"
/usr/bin/python3 - "$work/a.json" <<'PY' || fail "the saved file: $(cat "$work/a.json")"
import json, sys
j = json.load(open(sys.argv[1]))
assert j["format"] == "mrx5-settings" and j["version"] == 1, j
assert j["sn"] == "MRX5-020417" and j["vr"] == "MRX5 app 3.14", j
assert j["saved"].endswith("Z") and len(j["settings"]) == 24, j
PY
ls "$work" | grep -q 'a.json.tmp' && fail "a temporary file was left"
run 0 settings load --port "$work/b" "$work/a.json"
run 0 settings show --port "$work/a"
show_a=$out
run 0 settings show --port "$work/b"
[ "$out" = "$show_a" ] || fail "after load b shows: $out; a shows: $show_a"

# Refused files send nothing.
before=$(sets_in b)
printf '{"format": "mrx5-settings",\n "version": 1,\n "settings": {\n' > "$work/bad.json"
run 2 settings load --port "$work/b" "$work/bad.json"
case "$err" in *"line 4"*"nothing was sent"*) ;; *) fail "bad JSON said: $err" ;; esac
/usr/bin/python3 - "$work/a.json" "$work/offgrid.json" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
j["settings"]["alth"] = 1001
json.dump(j, open(sys.argv[2], "w"))
PY
run 2 settings load --port "$work/b" "$work/offgrid.json"
case "$err" in *"setting alth: '1001'"*) ;; *) fail "off-grid said: $err" ;; esac
run 2 settings load --port "$work/b" "$work/none.json"
[ "$(sets_in b)" = "$before" ] || fail "a refused file sent commands"

# An instrument that answers "ok" and keeps its values: caught by the read-back.
run 1 settings load --port "$work/stale" "$work/a.json"
case "$err" in *"roc: wanted mps, the instrument holds fpm"*"does not hold what was set"*) ;;
  *) fail "stale said: $err" ;; esac
run 1 settings set --port "$work/stale" top4=1234
case "$err" in *"top4: wanted 1234, the instrument holds 0000"*) ;; *) fail "stale set said: $err" ;; esac

# A silent instrument and a missing port: exit 1 and a message, no page of zeros.
run 1 settings show --port "$work/quiet"
[ -z "$out" ] || fail "a silent instrument printed: $out"
case "$err" in *'did not answer "md mach"'*) ;; *) fail "silent said: $err" ;; esac
run 1 settings show --port "$work/nothing-here"
case "$err" in *"cannot open port"*) ;; *) fail "no port said: $err" ;; esac
run 1 settings save --port "$work/quiet" "$work/q.json"
[ ! -e "$work/q.json" ] || fail "a silent instrument's settings were saved"

# From the bootloader ("?" to every get): no backup of zeros.
run 1 settings save --port "$work/boot" "$work/boot.json"
case "$err" in *'answered "gu alt" with "?", not one of feet, meter'*) ;; *) fail "bootloader save said: $err" ;; esac
[ ! -e "$work/boot.json" ] || fail "a bootloader's settings were saved"
run 1 settings show --port "$work/boot"
[ -z "$out" ] || fail "show from the bootloader printed: $out"

# A target that cannot be written is found before the instrument is asked.
lines_before=$(wc -l < "$work/a.err")
run 2 settings save --port "$work/a" "$work/no-such-folder/a.json"
case "$err" in *"cannot write"*"nothing was read"*) ;; *) fail "missing folder said: $err" ;; esac
run 2 settings save --port "$work/a" ""
[ "$(wc -l < "$work/a.err")" = "$lines_before" ] || fail "save talked to the instrument for nothing"

# Defaults that the instrument refuses: the units read back say so.
run 1 settings defaults metric --port "$work/stubborn"
case "$err" in *"alt: wanted meter, the instrument holds feet"*"did not take the metric defaults (it answered \"sd met\" with \"err\")"*) ;;
  *) fail "refused defaults said: $err" ;; esac

# A file from another instrument: refused unless asked for.
sed 's/"MRX5-020417"/"MRX5-000001"/' "$work/a.json" > "$work/other.json"
before=$(sets_in b)
run 2 settings load --port "$work/b" "$work/other.json"
case "$err" in *'saved from the MRX5 "MRX5-000001"'*'is "MRX5-020417"'*"--any-instrument"*) ;;
  *) fail "another instrument's file said: $err" ;; esac
[ "$(sets_in b)" = "$before" ] || fail "another instrument's file sent commands"
run 0 settings load --any-instrument --port "$work/b" "$work/other.json"

# Files that are not what they seem: refused before anything is read or sent.
mkfifo "$work/fifo"
run 2 settings load --port "$work/b" "$work/fifo"
case "$err" in *"not a regular file"*) ;; *) fail "a FIFO said: $err" ;; esac
run 2 settings load --port "$work/b" "$work"
case "$err" in *"is a folder"*) ;; *) fail "a folder said: $err" ;; esac
/usr/bin/python3 - "$work/a.json" "$work/twice.json" "$work/deep.json" <<'PY'
import sys
text = open(sys.argv[1]).read()
open(sys.argv[2], "w").write(text.replace('"alth":', '"alth": 300, "alth":', 1))
open(sys.argv[3], "w").write(text.replace('"version": 1', '"version": ' + "[" * 200000 + "]" * 200000, 1))
PY
run 2 settings load --port "$work/b" "$work/twice.json"
case "$err" in *'the key "alth" is given twice'*) ;; *) fail "a key given twice said: $err" ;; esac
run 2 settings load --port "$work/b" "$work/deep.json"
case "$err" in *"nested more than"*) ;; *) fail "a deep file said: $err" ;; esac
[ "${#err}" -lt 300 ] || fail "the deep file's message is ${#err} bytes long"
[ "$(sets_in b)" = "$before" ] || fail "a refused file sent commands"
echo "settings e2e: all passed"
