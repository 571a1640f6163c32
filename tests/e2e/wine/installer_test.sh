#!/usr/bin/env bash
# The Windows installer under wine, in a fresh prefix: a silent install (/S)
# puts the programs into Program Files\MRX5 with the Start-menu folder and the
# uninstall entry, the installed mrxcli.exe runs, and the silent uninstall
# takes all of it away again. Once with the installer scripts/build-windows
# made, then with one that carries all three programs (mrxtool.exe and
# drvsetup.exe stand-ins), without and with the driver folder that
# drvsetup.exe and its shortcut need, so that both ways of each are seen.
#
#   installer_test.sh WINDOWS_BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
. "$here/wine-env.sh"

version=$(sed -n 's/^#define MRX_VERSION "\(.*\)"$/\1/p' "$build/generated/mrx_version.h")
setup="$build/mrx5-setup-$version.exe"
wine_need_build "$setup"
wine_test_begin installer

inst="$WINEPREFIX/drive_c/Program Files/MRX5"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/MRX5"
docs="$WINEPREFIX/drive_c/users/Public/Documents/MRX5"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MRX5'

# install SETUP: runs it silently and waits for every process of the prefix.
install() {
  "$WINE" "$1" /S || fail "$(basename "$1") /S exited $?"
  "$WINESERVER" -w
}

# check_installed PROGRAM:yes|no ...
check_installed() {
  [ -f "$inst/mrxcli.exe" ] || fail "mrxcli.exe not installed in $inst"
  [ -f "$inst/Uninstall.exe" ] || fail "no uninstaller in $inst"
  [ -f "$menu/MRX5 Command Line.lnk" ] || fail "no Start-menu entry for the command line"
  [ -f "$menu/Uninstall MRX5.lnk" ] || fail "no Start-menu entry for the uninstaller"
  [ -d "$docs/report" ] && [ -d "$docs/loadfile" ] || fail "no report and loadfile folders in $docs"
  local entry prog want lnk
  for entry in "$@"; do
    prog=${entry%%:*}
    want=${entry##*:}
    case $prog in mrxtool) lnk="MRX5 Tool.lnk" ;; drvsetup) lnk="Install USB Driver.lnk" ;; esac
    if [ "$want" = yes ]; then
      [ -f "$inst/$prog.exe" ] || fail "$prog.exe not installed"
      [ -f "$menu/$lnk" ] || fail "no Start-menu entry $lnk"
    else
      [ ! -e "$inst/$prog.exe" ] || fail "$prog.exe installed though it was not built"
      [ ! -e "$menu/$lnk" ] || fail "Start-menu entry $lnk for a program not built"
    fi
  done
  "$WINE" reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$version$" ||
    fail "no uninstall entry with version $version"
}

uninstall() {
  "$WINE" "C:\\Program Files\\MRX5\\Uninstall.exe" /S || fail "Uninstall.exe /S exited $?"
  "$WINESERVER" -w  # the uninstaller runs on from a copy of itself
  [ ! -e "$inst" ] || fail "the uninstaller left $inst: $(ls "$inst")"
  [ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder: $(ls "$menu")"
  if "$WINE" reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
  [ -d "$docs/report" ] || fail "the uninstaller removed the user's report folder"
}

echo "--- the installer scripts/build-windows made"
install "$setup"
want=(mrxtool:no drvsetup:no)
[ -f "$build/bin/mrxtool.exe" ] && want[0]=mrxtool:yes
# drvsetup.exe only with the driver folder it starts (MRX_DRIVER_DIR).
grep -q '^MRX_DRIVER_DIR:[A-Z]*=.' "$build/CMakeCache.txt" 2>/dev/null && want[1]=drvsetup:yes
check_installed "${want[@]}"
mrxcli='C:\Program Files\MRX5\mrxcli.exe'
out=$("$WINE" "$mrxcli" --version | tr -d '\r')
[ "$out" = "mrxcli $version" ] || fail "the installed mrxcli.exe --version said '$out'"

# doctor WANT_RC TEXT...: runs the installed doctor, which must exit WANT_RC
# and print each TEXT.
doctor() {
  local want_rc=$1 rc text
  shift
  set +e
  out=$("$WINE" "$mrxcli" doctor | tr -d '\r')
  rc=$?
  set -e
  echo "$out"
  [ "$rc" = "$want_rc" ] || fail "doctor exited $rc, not $want_rc"
  for text in "$@"; do
    case "$out" in *"$text"*) ;; *) fail "doctor did not say '$text'" ;; esac
  done
}

doctor 1 "problem: no instrument port found" "note: ModemManager: not available on Windows"

echo "--- the installed doctor over registry keys"
enum='HKLM\SYSTEM\CurrentControlSet\Enum'
wine_reg_add "$enum\USB\VID_36AF&PID_0102\X1\Device Parameters" PortName COM9
doctor 1 "other product ids: 36af:0102"
"$WINE" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f >/dev/null 2>&1 || true
wine_reg_add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' '\Device\VCP0' COM7
ftdi="$enum\FTDIBUS\VID_0403+PID_6015+FT1234AA\0000\Device Parameters"
wine_reg_add "$ftdi" PortName COM7
wine_reg_add "$ftdi" LatencyTimer 16 REG_DWORD
doctor 1 "ok: port COM7 (the first the scan lists)" \
  "problem: the FTDI latency timer of COM7 is 16 ms; an update needs 1 ms" \
  "  fix: Device Manager (devmgmt): Ports (COM & LPT), COM7" \
  "problem: COM7 does not exist"
uninstall

echo "--- an installer with all three programs and the driver"
wine_installer_stand_ins "$build" "$work" || fail "no stand-ins for the installer"
echo "--- without the driver: no drvsetup.exe, no Install USB Driver"
full=$("$src/packaging/windows/build-installer" "$work/win" 2>"$work/makensis.log") ||
  { cat "$work/makensis.log" >&2; fail "build-installer failed"; }
install "$full"
check_installed mrxtool:yes drvsetup:no
uninstall
echo "--- with the driver"
full=$(MRX_DRIVER_DIR=$work/driver "$src/packaging/windows/build-installer" "$work/win" \
  2>"$work/makensis.log") || { cat "$work/makensis.log" >&2; fail "build-installer failed"; }
install "$full"
check_installed mrxtool:yes drvsetup:yes
cmp "$inst/drvsetup.exe" "$work/win-i686/bin/drvsetup.exe" || fail "drvsetup.exe is not the 32-bit build's"
for f in DPInst_x64.exe DPInst_x86.exe mrx5.inf; do
  cmp -s "$inst/$f" "$work/driver/$f" || fail "$f not installed beside drvsetup.exe"
done
uninstall
echo PASS
