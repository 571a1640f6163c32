#!/usr/bin/env bash
# mrxcli.exe under wine with names that hold ü, é and ł (the last outside
# the ANSI code page of Western Windows), from a working folder named so and,
# below it, one deeper than MAX_PATH: check and update with such a loadfile
# (the report lands where the log says, its name in the log as it is on
# disk), s0 --bootloader with its ub_0.c and ub_1.c, settings save and load
# (and no save over a read-only file).
#
#   names_test.sh MRXCLI_EXE MRXSIM SAMPLES_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
sim=$2
samples=$(realpath "$3")
. "$here/wine-env.sh"
# Wine reads Unix file names in the locale's encoding, as Windows holds them
# in UTF-16: UTF-8 here, whatever the caller's locale.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

wine_need_build "$exe"
wine_test_begin names persistent
WINE_TEST_SHOW=("$work/out.txt" "$work/err.txt")

mrxsim_start "$sim" "$work/port" || fail "mrxsim made no pty"
wine_map_com COM5 "$work/port" || fail "COM5 not mapped"

# winpath UNIX_PATH: the path as the Windows programs see it (drive Z:).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# run DIR WANT_RC ARGS...: mrxcli.exe in DIR; stdout (CR removed) in
# $work/out.txt, stderr in $work/err.txt.
run() {
  local dir=$1 want=$2 rc
  shift 2
  set +e
  (cd "$dir" && timeout 150 "$WINE" "$exe" "$@" > "$work/out.raw" 2> "$work/err.txt")
  rc=$?
  set -e
  tr -d '\r' < "$work/out.raw" > "$work/out.txt"
  [ "$rc" = "$want" ] || fail "mrxcli $* in $dir: exit $rc, want $want"
}

# in_folder DIR: the whole round in the working folder DIR.
in_folder() {
  local dir=$1 app="Flügel_é_ł_app.srec" blx="Bootlöader_é_ł.srec" json="Einstellungen_ü_é_ł.json"
  mkdir -p "$dir/report" "$dir/loadfile"
  /usr/bin/env python3 "$here/../update_make_loadfile.py" "$dir/loadfile/$app" 40 > "$work/crc.txt"
  cp "$samples/mrx5_blx.srec" "$dir/$blx"

  run "$dir" 0 check "$(winpath "$dir/loadfile/$app")"
  grep -qxF "loadfile: $(winpath "$dir/loadfile/$app")" "$work/out.txt" ||
    fail "check did not name the loadfile as it is: $(head -n 1 "$work/out.txt")"

  run "$dir" 0 update --port COM5 "loadfile\\$app"
  grep -qx 'done: update successful' "$work/out.txt" || fail "no success line"
  grep -qxF "loadfile: loadfile\\$app" "$work/out.txt" || fail "the log did not name the loadfile whole"
  local line report
  line=$(grep '^report: ' "$work/out.txt") || fail "no report line"
  report=${line#report: }
  case "$report" in
    "$(winpath "$dir")\\report\\fwupdate_"*.txt) ;;
    *) fail "the report line names $report, not a file in $(winpath "$dir")\\report" ;;
  esac
  # The file the line names, read through its Unix name.
  report=${report#Z:}
  report=${report//\\//}
  [ -f "$report" ] || fail "no report where the log says: $report ($(ls "$dir/report"))"
  [ "$(ls "$dir/report" | wc -l)" = 1 ] || fail "more than the one report: $(ls "$dir/report")"
  cmp -s <(tr -d '\r' < "$report") "$work/out.txt" || fail "the report differs from the log"

  run "$dir" 0 s0 --bootloader "$blx"
  grep -qxF "create urbinary from $blx" "$work/out.txt" || fail "s0 did not name $blx whole"
  [ -s "$dir/ub_0.c" ] && [ -s "$dir/ub_1.c" ] || fail "no ub_0.c and ub_1.c in $dir"

  run "$dir" 0 settings save --port COM5 "$json"
  grep -q '"mrx5-settings"' "$dir/$json" 2>/dev/null || fail "no settings file $json"
  run "$dir" 0 settings load --port COM5 "$json"
  # A read-only file is not replaced (the safe writer's check on Windows).
  chmod 444 "$dir/$json"
  cp "$dir/$json" "$work/kept.json"
  run "$dir" 2 settings save --port COM5 "$json"
  grep -q "cannot write $json: the file is read-only" "$work/err.txt" ||
    fail "no read-only refusal: $(cat "$work/err.txt")"
  cmp -s "$dir/$json" "$work/kept.json" || fail "the read-only $json was changed"
  chmod 644 "$dir/$json"
  [ -z "$(find "$dir" -name '*.tmp')" ] || fail "temporary files left: $(find "$dir" -name '*.tmp')"
}

top="$work/Flügel Test é ł"
echo "--- in $top"
in_folder "$top"
echo "ok: a folder and names with ü, é and ł"

# Below it, files past MAX_PATH (260) as Windows counts the whole path. Wine
# cannot start a program in such a folder, so they are named from above.
deep=$top
while [ "${#deep}" -lt 300 ]; do deep="$deep/Tiefer Ordner ü"; done
echo "--- files in a folder ${#deep} characters deep"
mkdir -p "$deep"
long=$(winpath "$deep")
/usr/bin/env python3 "$here/../update_make_loadfile.py" "$deep/Flügel_app.srec" 40 > /dev/null
run "$top" 0 check "$long\\Flügel_app.srec"
run "$top" 0 update --port COM5 "$long\\Flügel_app.srec"
grep -qx 'done: update successful' "$work/out.txt" || fail "no success line"
run "$top" 0 settings save --port COM5 "$long\\Einstellungen.json"
grep -q '"mrx5-settings"' "$deep/Einstellungen.json" 2>/dev/null || fail "no settings file in $deep"
run "$top" 0 settings save --port COM5 "$long\\Einstellungen.json"  # over the first
run "$top" 0 settings load --port COM5 "$long\\Einstellungen.json"
[ "$(ls -A "$deep" | wc -l)" = 2 ] || fail "files left in $deep: $(ls -A "$deep")"
echo "ok: files deeper than MAX_PATH"
echo PASS
