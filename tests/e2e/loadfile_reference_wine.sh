#!/usr/bin/env bash
# mrxcli.exe check and s0 under wine give the same lines, exit codes and
# urbinary bytes as the host mrxcli, for loadfiles with CR LF, LF and CR line
# ends, a rejected line, a missing file and a boot-loader run.
#
# Usage: loadfile_reference_wine.sh MRXCLI_EXE HOST_MRXCLI
set -u
exe=$(realpath "$1")
host=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../../samples
. "$here/wine/wine-env.sh"
wine_test_begin loadfile count persistent
cd "$work" || exit 1

cp "$samples/mrx5_app.srec" app.srec
cp "$samples/mrx5_blx.srec" blx.srec
tr -d '\r' < app.srec > app_lf.srec
tr -d '\n' < app.srec > app_cr.srec
sed '5s/..\r$/00\r/' app.srec > bad.srec

# same NAME ARGS...: both programs, in fresh folders, give the same stdout
# (line ends aside), exit code and files.
same() {
  local name=$1; shift
  mkdir -p "$name.host" "$name.wine"
  (cd "$name.host" && "$host" "$@" > ../"$name.host.out" 2> /dev/null); local want=$?
  (cd "$name.wine" && "$WINE" "$exe" "$@" > ../"$name.wine.out" 2> ../"$name.wine.err"); local got=$?
  [ "$got" = "$want" ] || fail "$name: exit $got under wine, $want on the host ($(cat "$name.wine.err"))"
  if ! diff <(tr -d '\r' < "$name.host.out") <(tr -d '\r' < "$name.wine.out") > "$name.diff"; then
    fail "$name: output differs:"$'\n'"$(cat "$name.diff")"
  fi
  diff -r "$name.host" "$name.wine" > /dev/null || fail "$name: files written differ"
  if [ "$want" = 2 ]; then
    grep -q "cannot read loadfile" "$name.wine.err" || fail "$name: no reason on stderr under wine"
  else
    [ -s "$name.host.out" ] || fail "$name: no output"
  fi
}

same check-crlf check ../app.srec
same check-lf check ../app_lf.srec
same check-cr check ../app_cr.srec
same check-bad check ../bad.srec
same check-missing check ../none.srec
same check-blx check ../blx.srec
same s0-app s0 ../app.srec
same s0-blx s0 --bootloader ../blx.srec
[ -s s0-blx.wine/ub_0.c ] && [ -s s0-blx.wine/ub_1.c ] || fail "s0 --bootloader wrote no urbinary files under wine"
# A second run replaces the files in place and leaves nothing else behind.
printf 'old' > s0-blx.wine/ub_0.c
(cd s0-blx.wine && "$WINE" "$exe" s0 --bootloader ../blx.srec > /dev/null 2>&1) || fail "second s0 --bootloader failed"
diff -r s0-blx.host s0-blx.wine > /dev/null || fail "second s0 --bootloader: files differ from the host's"
grep -qx "loadfile ok" <(tr -d '\r' < check-crlf.wine.out) || fail "sample not accepted under wine"

wine_test_end
echo "mrxcli.exe check and s0 agree with the host"
