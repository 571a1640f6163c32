#!/usr/bin/env bash
# Installing the tool set a second and a third time under wine, with the
# driver folder (stand-ins) so that drvsetup.exe and the files beside it are
# there: a second install into another folder (/D=) removes the first
# installation first, a third one without /D= goes into the installed folder,
# and after the uninstall nothing is left but the user's reports.
#
#   installer_again_test.sh WINDOWS_BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
. "$here/wine-env.sh"

wine_need_build "$build/bin/mrxcli.exe"
wine_test_begin installer-again
WINE_TEST_SHOW=("$work/makensis.log")

c="$WINEPREFIX/drive_c"
first="$c/Program Files/MRX5"
second="$c/Geräte/MRX5"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/MRX5"
docs="$c/users/Public/Documents/MRX5"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MRX5'

# An installer with every program and the driver folder (stand-ins).
wine_installer_stand_ins "$build" "$work" || fail "no stand-ins for the installer"
mkdir -p "$work/driver/amd64"
printf 'sys' > "$work/driver/amd64/mrx5usb.sys"
setup=$(MRX_DRIVER_DIR=$work/driver "$src/packaging/windows/build-installer" "$work/win" \
  2>"$work/makensis.log") || fail "build-installer failed"

install() {
  "$WINE" "$setup" /S "$@" || fail "setup /S $* exited $?"
  "$WINESERVER" -w
}

# installed_in DIR: every file there, the Start-menu entries, and the one
# uninstall entry naming DIR.
installed_in() {
  local dir=$1 f
  for f in mrxcli.exe mrxtool.exe drvsetup.exe Uninstall.exe DPInst_x64.exe DPInst_x86.exe \
    mrx5.inf amd64/mrx5usb.sys; do
    [ -f "$dir/$f" ] || fail "$f not installed in $dir"
  done
  for f in "MRX5 Tool" "MRX5 Command Line" "Install USB Driver" "Uninstall MRX5"; do
    [ -f "$menu/$f.lnk" ] || fail "no Start-menu entry $f"
  done
  # (reg export writes UTF-16: the folder's name arrives whole, unlike in
  # reg query's console output)
  local want
  want="C:${dir#"$c"}"
  want=${want//\//\\\\}
  rm -f "$work/key.reg"
  "$WINE" reg export "$key" 'Z:'"${work//\//\\}"'\key.reg' >/dev/null 2>&1 || fail "no uninstall entry"
  iconv -f UTF-16LE -t UTF-8 "$work/key.reg" | tr -d '\r' | grep -qxF "\"InstallLocation\"=\"$want\"" ||
    fail "the uninstall entry does not name $want: $(iconv -f UTF-16LE -t UTF-8 "$work/key.reg")"
}

echo "--- first install, into the default folder"
install
installed_in "$first"
mkdir -p "$docs/report"
printf 'done: update successful\r\n' > "$docs/report/fwupdate_2026_12_24_10_00_00.txt"

echo "--- second install, into another folder: the first is removed first"
install '/D=C:\Geräte\MRX5'  # NSIS takes /D= unquoted: no blank
installed_in "$second"
[ ! -e "$first" ] || fail "the first installation stayed: $(cd "$first" && find . | tr '\n' ' ')"

echo "--- third install, no folder given: into the installed one"
install
installed_in "$second"
[ ! -e "$first" ] || fail "the third install went into the default folder, not the installed one"

echo "--- uninstall"
"$WINE" 'C:\Geräte\MRX5\Uninstall.exe' /S || fail "Uninstall.exe /S exited $?"
"$WINESERVER" -w
for d in "$first" "$second" "$menu"; do
  [ ! -e "$d" ] || fail "left behind: $d: $(cd "$d" && find . | tr '\n' ' ')"
done
if "$WINE" reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
[ -f "$docs/report/fwupdate_2026_12_24_10_00_00.txt" ] || fail "the user's report is gone"
echo PASS
