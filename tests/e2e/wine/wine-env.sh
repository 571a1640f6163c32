# Helpers for the tests that run Windows programs under wine. Source it:
#
#   . tests/e2e/wine/wine-env.sh
#   wine_make_prefix            # fresh WINEPREFIX in a temporary folder, removed on exit
#   wine_map_com COM5 /path/to/pty
#   wine_run build-windows/bin/mrxcli.exe send --port COM5 ver
#
# No X display is needed: mono and gecko are disabled, so wineboot asks nothing.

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

# wine_make_prefix [PARENT]: makes a fresh 64-bit WINEPREFIX under PARENT (default:
# $TMPDIR or /tmp), exports WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES, WINE, WINE32 and
# WINESERVER, and removes it again when the shell exits (wine_cleanup).
wine_make_prefix() {
  local parent=${1:-${TMPDIR:-/tmp}}
  WINE=$(wine_find 64) || return 1
  WINE32=$(wine_find 32 2>/dev/null || true)
  WINESERVER=$(wine_find_server) || return 1
  WINE_ENV_PREFIX=$(mktemp -d "$parent/mrx-wine.XXXXXX") || return 1
  export WINE WINE32 WINESERVER WINE_ENV_PREFIX
  export WINEPREFIX=$WINE_ENV_PREFIX
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  trap wine_cleanup EXIT
  if ! "$WINE" wineboot -i >/dev/null 2>&1; then
    echo "wine-env: wineboot failed in $WINEPREFIX" >&2
    return 1
  fi
  "$WINESERVER" -w
}

# Restarts the prefix's wineserver so that registry changes to devices apply.
wine_restart() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
}

# wine_reg_add KEY VALUE DATA [TYPE]: writes one registry value (TYPE defaults to REG_SZ).
wine_reg_add() {
  local key=$1 value=$2 data=$3 type=${4:-REG_SZ}
  "$WINE" reg add "$key" /v "$value" /t "$type" /d "$data" /f >/dev/null 2>&1 || {
    echo "wine-env: reg add $key $value failed" >&2
    return 1
  }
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
#   wine_test_begin NAME [fatal|count]
#
# makes the work folder $work and a fresh prefix (wine_make_prefix), and on
# exit stops the mrxsim instances started through scripts/lib/mrxsim.sh,
# removes the prefix and $work. `fail MESSAGE` prints "FAIL: MESSAGE" with the
# files listed in WINE_TEST_SHOW (paths, shown when they exist); with fatal
# (the default) it ends the test at once, with count it counts, and
# wine_test_end reports the count as the exit status.
wine_test_begin() {
  WINE_TEST_NAME=$1
  WINE_TEST_MODE=${2:-fatal}
  WINE_TEST_FAILURES=0
  work=$(mktemp -d "${TMPDIR:-/tmp}/mrx-wine-$WINE_TEST_NAME.XXXXXX") || {
    echo "FAIL: $WINE_TEST_NAME: no work folder" >&2
    exit 1
  }
  trap wine_test_finish EXIT
  # wine_make_prefix sets its own exit trap; ours replaces it and calls it.
  if ! wine_make_prefix; then
    echo "FAIL: $WINE_TEST_NAME: no wine prefix" >&2
    wine_test_finish
    exit 1
  fi
  trap wine_test_finish EXIT
}

wine_test_finish() {
  if declare -F mrxsim_stop_all >/dev/null; then mrxsim_stop_all; fi
  wine_cleanup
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
  exit 1
}

# Ends a counting test: exit status 1 after any failure.
wine_test_end() {
  if [ "$WINE_TEST_FAILURES" != 0 ]; then
    echo "$WINE_TEST_NAME: $WINE_TEST_FAILURES failure(s)" >&2
    exit 1
  fi
}
