#!/usr/bin/env bash
# mrxcli settings with several instruments (mrxsim on ptys): the same change
# on each, read back and verified one by one; one that keeps its old values
# fails alone; save into a folder, one file per serial number, never over
# another; a port named twice sends nothing.
#
#   settings_many_e2e.sh MRXCLI MRXSIM
set -euo pipefail
cli=$(realpath "$1")
sim=$(realpath "$2")
. "$(dirname "$0")/../../scripts/lib/mrxsim.sh"
mrxsim_e2e_begin settings-many
export MRX5_LOCK_DIR=$work/locks
mkdir -p "$work/locks" "$work/saved"
sets_in() { grep -Ec '^mrxsim: < s[uafvt] ' "$work/$1.err" || true; }

start_sim a --trace
start_sim b --trace --fault stale-settings
start_sim c --trace

run 1 settings set --port "$work/a" --port "$work/b" --port "$work/c" alth=300
for p in a c; do
  printf '%s\n' "$out" | grep -qx "$work/$p: done" || fail "$p not done: $out"
done
printf '%s\n' "$out" | grep -qx "$work/b: failed" || fail "b did not fail: $out"
printf '%s\n' "$err" | grep -q 'alth: wanted 300 ft, the instrument holds off' || fail "no difference: $err"
run 0 settings show --port "$work/c"
printf '%s\n' "$out" | grep -qx 'alth 300 ft' || fail "c does not hold the change: $out"

run 1 settings save --port "$work/a" --port "$work/c" "$work/saved"
[ "$(ls "$work/saved")" = MRX5-020417.json ] || fail "saved: $(ls "$work/saved")"
printf '%s\n' "$err" | grep -q 'is there already' || fail "the second file went over the first: $err"

before=$(sets_in a)
run 2 settings defaults metric --port "$work/a" --port "$work/a"
[ "$(sets_in a)" = "$before" ] && ! grep -q '^mrxsim: < sd ' "$work/a.err" || fail "a port named twice got commands"
echo "ok: settings on several instruments"
