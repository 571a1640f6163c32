# Helpers for the tests that run Windows programs under wine. Source it:
#
#   . tests/e2e/wine/wine-env.sh
#   wine_test_begin NAME        # $work, a new WINEPREFIX, both removed on exit (below)
#   wine_map_com COM5 /path/to/pty
#   wine_run build-windows/bin/mrxcli.exe send --port COM5 ver
#
# No X display is needed: mono and gecko are disabled, so wineboot asks nothing.
# A booted prefix is copied from the template the ctest fixture wine_prefix
# makes (MRX_WINE_TEMPLATE), so a test starts in about a second, not twenty.

# mrxsim_start and mrxsim_stop_all, for the tests that talk to the simulated
# instrument (wine_test_finish stops every mrxsim they started).
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/mrxsim.sh"

# wine_need_build FILE...: ends the test unless each FILE of the Windows
# build is there.
wine_need_build() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || { echo "FAIL: $f is missing (the windows_build test makes it)" >&2; exit 1; }
  done
}

# Finds the wine loader (Debian installs it outside PATH when only wine64 is there).
wine_find() {
  local bits=${1:-64} c
  if [ "$bits" = 32 ]; then
    for c in "$(command -v wine 2>/dev/null)" /usr/lib/wine/wine; do
      if [ -n "$c" ] && [ -x "$c" ]; then echo "$c"; return 0; fi
    done
  else
    for c in "$(command -v wine64 2>/dev/null)" /usr/lib/wine/wine64 "$(command -v wine 2>/dev/null)"; do
      if [ -n "$c" ] && [ -x "$c" ]; then echo "$c"; return 0; fi
    done
  fi
  echo "wine-env: no wine loader found (run scripts/install-deps)" >&2
  return 1
}

wine_find_server() {
  local c
  for c in "$(command -v wineserver 2>/dev/null)" /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    if [ -n "$c" ] && [ -x "$c" ]; then echo "$c"; return 0; fi
  done
  echo "wine-env: no wineserver found (run scripts/install-deps)" >&2
  return 1
}

# Removes the prefix made by wine_make_prefix and stops its wineserver.
wine_cleanup() {
  if [ -n "${WINE_ENV_PREFIX:-}" ] && [ -d "$WINE_ENV_PREFIX" ]; then
    WINEPREFIX=$WINE_ENV_PREFIX "$WINESERVER" -k >/dev/null 2>&1 || true
    WINEPREFIX=$WINE_ENV_PREFIX "$WINESERVER" -w >/dev/null 2>&1 || true
    rm -rf "$WINE_ENV_PREFIX"
  fi
  WINE_ENV_PREFIX=
}

# wine_setup ARCH: finds wine for ARCH (win64 or win32) and exports WINE,
# WINE32, WINESERVER, WINEARCH, WINEDEBUG and WINEDLLOVERRIDES; no display.
wine_setup() {
  local arch=${1:-win64}
  case "$arch" in
    win64) WINE=$(wine_find 64) || return 1; WINE32=$(wine_find 32 2>/dev/null || true) ;;
    win32) WINE=$(wine_find 32) || return 1; WINE32=$WINE ;;
    *) echo "wine-env: unknown prefix kind $arch (win64 or win32)" >&2; return 1 ;;
  esac
  WINESERVER=$(wine_find_server) || return 1
  export WINE WINE32 WINESERVER
  export WINEARCH=$arch
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
}

# wine_boot PREFIX: boots a new prefix in the empty folder PREFIX (wine_setup first).
wine_boot() {
  if ! WINEPREFIX=$1 "$WINE" wineboot -i >/dev/null 2>&1; then
    echo "wine-env: wineboot failed in $1" >&2
    return 1
  fi
  WINEPREFIX=$1 "$WINESERVER" -w
}

# wine_copy_prefix TEMPLATE PREFIX: PREFIX (an empty folder) becomes a copy of
# the booted TEMPLATE. The system folders (system32, syswow64: 1.2 GB of DLLs
# that nothing here writes) are hard links into the template; every other
# file is a copy of its own, so the registry, the user folders and Program
# Files of one test never reach the template or another test. Across file
# systems, where hard links cannot go, it is a plain copy.
wine_copy_prefix() {
  local template=$1 prefix=$2 f
  if ! cp -al "$template/." "$prefix/" 2>/dev/null; then
    rm -rf "${prefix:?}"/* "$prefix"/.[!.]* 2>/dev/null
    cp -a --reflink=auto "$template/." "$prefix/"
    return
  fi
  while IFS= read -r -d '' f; do
    cp -p "$f" "$f.own" && mv -f "$f.own" "$f" || return 1
  done < <(find "$prefix" -type f ! -path "$prefix/drive_c/windows/system32/*" \
             ! -path "$prefix/drive_c/windows/syswow64/*" -print0)
}

# wine_make_template DIR: boots a 64-bit and a 32-bit prefix (at the same
# time) into DIR/win64 and DIR/win32, for wine_make_prefix to copy. A prefix
# counts once its marker file .mrx-booted is there.
wine_make_template() {
  local dir=$1 arch pids=() rc=0 pid
  mkdir -p "$dir" || return 1
  for arch in win64 win32; do
    rm -rf "${dir:?}/$arch" "$dir/$arch.boot"
    mkdir "$dir/$arch.boot" || return 1
    (wine_setup "$arch" && wine_boot "$dir/$arch.boot" && touch "$dir/$arch.boot/.mrx-booted" &&
      mv "$dir/$arch.boot" "$dir/$arch") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
  return $rc
}

# wine_make_prefix [PARENT] [ARCH]: makes a new WINEPREFIX under PARENT
# (default: $TMPDIR or /tmp) of ARCH (win64, the default, or win32), exports
# it with what wine_setup exports and WINE_ENV_PREFIX, and removes it again
# when the shell exits (wine_cleanup). The prefix is a copy of the template
# in $MRX_WINE_TEMPLATE (the ctest fixture wine_prefix makes it) when there
# is one, else booted here (about 20 s).
wine_make_prefix() {
  local parent=${1:-${TMPDIR:-/tmp}} arch=${2:-win64}
  wine_setup "$arch" || return 1
  WINE_ENV_PREFIX=$(mktemp -d "$parent/mrx-wine.XXXXXX") || return 1
  export WINE_ENV_PREFIX
  export WINEPREFIX=$WINE_ENV_PREFIX
  trap wine_cleanup EXIT
  local template=${MRX_WINE_TEMPLATE:+$MRX_WINE_TEMPLATE/$arch}
  if [ -n "$template" ] && [ -f "$template/.mrx-booted" ]; then
    if ! wine_copy_prefix "$template" "$WINEPREFIX"; then
      echo "wine-env: could not copy $template; booting a new prefix" >&2
      rm -rf "$WINEPREFIX" && mkdir "$WINEPREFIX" && wine_boot "$WINEPREFIX" || return 1
    fi
  else
    wine_boot "$WINEPREFIX" || return 1
  fi
  wine_serve
}

# With WINE_SERVER_STAYS=yes, starts the prefix's wineserver for good (until
# wine_cleanup or wine_restart stops it): one that ends a few seconds after
# its last program can drop the next program that comes in just then ("wine
# client error: recvmsg: Connection reset by peer"). Not for a test that
# waits for the prefix's programs with "$WINESERVER" -w, which waits for the
# server's end.
# Its output goes to wineserver.log in the prefix: stopped (wineserver -k),
# it prints its whole object table, thousands of lines, into the test's log.
wine_serve() {
  [ "${WINE_SERVER_STAYS:-no}" = yes ] || return 0
  "$WINESERVER" -p 2>> "$WINEPREFIX/wineserver.log"
}

# Restarts the prefix's wineserver so that registry changes to devices apply.
wine_restart() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  wine_serve
}

# wine_reg_add KEY VALUE DATA [TYPE]: writes one registry value (TYPE defaults to REG_SZ).
wine_reg_add() {
  local key=$1 value=$2 data=$3 type=${4:-REG_SZ}
  "$WINE" reg add "$key" /v "$value" /t "$type" /d "$data" /f >/dev/null 2>&1 || {
    echo "wine-env: reg add $key $value failed" >&2
    return 1
  }
}

# wine_place_instrument DEVICE COMn INSTANCE LOCATION: lists an instrument
# interface on COMn in the registry as Windows lists a plugged-in one: the
# serial-port map entry \Device\DEVICE, and the USB instance INSTANCE of the
# instrument's ids with its port name and its location information LOCATION.
wine_place_instrument() {
  local usb='HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_36AF&PID_0101&MI_00'
  wine_reg_add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' "\\Device\\$1" "$2" &&
    wine_reg_add "$usb\\$3\\Device Parameters" PortName "$2" &&
    wine_reg_add "$usb\\$3" LocationInformation "$4"
}

# wine_installer_stand_ins BUILD DIR: what build-installer packs, made of
# stand-ins in DIR: DIR/win (mrxcli.exe and a copy as mrxtool.exe, the
# version header), DIR/win-i686 (a copy as drvsetup.exe) and the driver
# folder DIR/driver (DPInst for both kinds of Windows, the .inf).
wine_installer_stand_ins() {
  local build=$1 dir=$2
  mkdir -p "$dir/win/bin" "$dir/win/generated" "$dir/win-i686/bin" "$dir/driver" || return 1
  cp "$build/bin/mrxcli.exe" "$dir/win/bin/" &&
    cp "$build/bin/mrxcli.exe" "$dir/win/bin/mrxtool.exe" &&
    cp "$build/bin/mrxcli.exe" "$dir/win-i686/bin/drvsetup.exe" &&
    cp "$build/generated/mrx_version.h" "$dir/win/generated/" || return 1
  printf 'x64' > "$dir/driver/DPInst_x64.exe"
  printf 'x86' > "$dir/driver/DPInst_x86.exe"
  printf '[Version]\r\n' > "$dir/driver/mrx5.inf"
}

# wine_map_com COMn TARGET: maps the Windows port COMn to the Unix device TARGET (a
# pty path or a link to one) through HKLM\Software\Wine\Ports, then restarts
# the wineserver so the next program sees \\.\COMn.
wine_map_com() {
  local port=$1 target=$2 lower
  wine_reg_add 'HKLM\Software\Wine\Ports' "$port" "$target" || return 1
  wine_restart
  lower=$(printf '%s' "$port" | tr '[:upper:]' '[:lower:]')
  # The wineserver's device manager makes the link at its next start; make sure.
  "$WINE" cmd /c exit 0 >/dev/null 2>&1 || true
  if [ ! -L "$WINEPREFIX/dosdevices/$lower" ]; then
    ln -sfn "$target" "$WINEPREFIX/dosdevices/$lower"
  fi
}

# wine_run EXE ARGS...: runs a 64-bit Windows program (WINE32 for 32-bit ones).
wine_run() {
  "$WINE" "$@"
}

# The prologue of a wine test:
#
#   wine_test_begin NAME [fatal|count] [win64|win32] [gui] [persistent]
#
# makes the work folder $work and a new prefix (wine_make_prefix, 64-bit
# unless win32 is given), with gui also a private X server (gui-env.sh), with
# persistent a wineserver that stays up for the whole test (wine_serve), and
# on exit stops the mrxsim instances started through scripts/lib/mrxsim.sh
# and the X server, removes the prefix and $work. `fail MESSAGE` prints
# "FAIL: MESSAGE" with the files listed in WINE_TEST_SHOW (paths, shown when
# they exist) and runs the function named in WINE_TEST_ON_FAIL (when set);
# with fatal (the default) it ends the test at once, with count it counts,
# and wine_test_end reports the count as the exit status.
wine_test_begin() {
  WINE_TEST_NAME=$1
  WINE_TEST_SHOW=()
  WINE_TEST_MODE=fatal
  WINE_TEST_FAILURES=0
  WINE_TEST_GUI=
  local arch=win64 word
  shift
  for word in "$@"; do
    case "$word" in
      fatal|count) WINE_TEST_MODE=$word ;;
      win64|win32) arch=$word ;;
      gui) WINE_TEST_GUI=1 ;;
      persistent) export WINE_SERVER_STAYS=yes ;;
      *) echo "FAIL: $WINE_TEST_NAME: wine_test_begin does not know '$word'" >&2; exit 1 ;;
    esac
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/mrx-wine-$WINE_TEST_NAME.XXXXXX") || {
    echo "FAIL: $WINE_TEST_NAME: no work folder" >&2
    exit 1
  }
  trap wine_test_finish EXIT
  # wine_make_prefix sets its own exit trap; ours replaces it and calls it.
  if ! wine_make_prefix "${TMPDIR:-/tmp}" "$arch"; then
    echo "FAIL: $WINE_TEST_NAME: no wine prefix" >&2
    wine_test_finish
    exit 1
  fi
  trap wine_test_finish EXIT
  if [ -n "$WINE_TEST_GUI" ]; then
    . "$(dirname "${BASH_SOURCE[0]}")/gui-env.sh"
    gui_start_x || { echo "FAIL: $WINE_TEST_NAME: no X server" >&2; exit 1; }
  fi
}

wine_test_finish() {
  if declare -F mrxsim_stop_all >/dev/null; then mrxsim_stop_all; fi
  wine_cleanup
  if declare -F gui_stop_x >/dev/null; then gui_stop_x; fi
  [ -n "${work:-}" ] && rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  if [ "${WINE_TEST_MODE:-fatal}" = count ]; then
    WINE_TEST_FAILURES=$((WINE_TEST_FAILURES + 1))
    return 0
  fi
  local f
  for f in "${WINE_TEST_SHOW[@]}"; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat -A "$f" >&2; }
  done
  if [ -n "${WINE_TEST_ON_FAIL:-}" ]; then "$WINE_TEST_ON_FAIL" || true; fi
  exit 1
}

# Ends a counting test: exit status 1 after any failure.
wine_test_end() {
  if [ "$WINE_TEST_FAILURES" != 0 ]; then
    echo "$WINE_TEST_NAME: $WINE_TEST_FAILURES failure(s)" >&2
    exit 1
  fi
}
