#!/usr/bin/env bash
# mrxcli.exe update under wine against mrxsim on a pty mapped to COM5: the
# whole update through the Win32 serial backend, across both restarts, and a
# report named with backslashes whose lines end in CR LF.
#
#   update_wine.sh MRXCLI_EXE MRXSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
sim=$2
. "$here/wine/wine-env.sh"

wine_need_build "$exe"
wine_test_begin update persistent
WINE_TEST_SHOW=("$work/out.txt" "$work/err.txt" "$work/port.err")

mrxsim_start "$sim" "$work/port" || fail "mrxsim made no pty"
wine_map_com COM5 "$work/port" || fail "COM5 not mapped"

/usr/bin/env python3 "$here/update_make_loadfile.py" "$work/app.srec" 40 > "$work/crc.txt"
mkdir -p "$work/w/report"
set +e
(cd "$work/w" && timeout 150 "$WINE" "$exe" update --port COM5 "Z:$work/app.srec" \
  > "$work/out.txt" 2> "$work/err.txt")
rc=$?
set -e
[ "$rc" = 0 ] || fail "exit $rc, want 0"
tr -d '\r' < "$work/out.txt" | grep -qx 'done: update successful' || fail "no success line"
tr -d '\r' < "$work/out.txt" | grep -qix "new_crc 0x$(cat "$work/crc.txt")" || fail "no new_crc line"

reports=("$work"/w/report/fwupdate_*.txt)
[ "${#reports[@]}" = 1 ] && [ -f "${reports[0]}" ] || fail "no single report file"
report=${reports[0]}
name=$(basename "$report")
# The last line names the file the Windows way; every line ends in CR LF.
last=$(tail -n 1 "$report")
case "$last" in
  "report: "*"\\w\\report\\$name"$'\r') ;;
  *) fail "last report line: $(printf '%s' "$last" | cat -A)" ;;
esac
if tr -d '\n' < "$report" | grep -q $'\r[^\r]*\r\r'; then fail "doubled CR"; fi
[ "$(grep -c $'\r$' "$report")" = "$(wc -l < "$report")" ] || fail "a line without CR LF"
cmp -s "$report" "$work/out.txt" || fail "report differs from the log"
echo "ok: update under wine"
