#!/usr/bin/env bash
# mrxcli.exe settings under wine against mrxsim on a pty mapped to COM5: show,
# set with a unit switch, save and load (the file written and read on the
# Windows side), and a silent instrument.
#
#   settings_test.sh MRXCLI_EXE MRXSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
sim=$2
. "$here/wine-env.sh"

wine_need_build "$exe"
wine_test_begin settings persistent

mrxsim_start "$sim" "$work/a" || fail "mrxsim made no pty"
mrxsim_start "$sim" "$work/quiet" --fault silent || fail "the silent mrxsim made no pty"
wine_map_com COM5 "$work/a" || fail "COM5 not mapped"
wine_map_com COM6 "$work/quiet" || fail "COM6 not mapped"

value() { printf '%s\n' "$out" | tr -d '\r' | sed -n "s/^$1 //p"; }

echo "--- show"
out=$(wine_run "$exe" settings show --port COM5) || fail "show exited $?: $out"
[ "$(value alt)" = feet ] && [ "$(value clmbt)" = "50 fpm" ] || fail "show printed: $out"

echo "--- set with a unit switch"
out=$(wine_run "$exe" settings set --port COM5 alt=meter alth=300 top1=0120) || fail "set exited $?: $out"
[ "$(value alth)" = "300 m" ] && [ "$(value top1)" = 0120 ] || fail "set printed: $out"

echo "--- save, change, load"
out=$(cd "$work" && wine_run "$exe" settings save --port COM5 saved.json) || fail "save exited $?: $out"
[ -s "$work/saved.json" ] || fail "no file saved"
wine_run "$exe" settings defaults imperial --port COM5 > /dev/null || fail "defaults failed"
out=$(cd "$work" && wine_run "$exe" settings load --port COM5 saved.json) || fail "load exited $?: $out"
[ "$(value alt)" = meter ] && [ "$(value alth)" = "300 m" ] || fail "load printed: $out"

echo "--- a silent instrument"
set +e
out=$(wine_run "$exe" settings show --port COM6 2>&1)
rc=$?
set -e
[ $rc = 1 ] || fail "show on a silent instrument exited $rc"
case "$out" in *'did not answer "md mach"'*) ;; *) fail "silent said: $out" ;; esac
echo "PASS"
