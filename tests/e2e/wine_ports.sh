#!/usr/bin/env bash
# mrxcli.exe ports under wine, over registry keys written with "wine reg add":
# the Win32 registry view against the same keys as a registry text file on
# the host.
#
#   wine_ports.sh MRXCLI_EXE HOST_MRXCLI
set -u
exe=$1
host_mrxcli=$2
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../fixtures/registry
. "$here/wine/wine-env.sh"


# run ARGS...: mrxcli.exe ports ARGS; sets out, err (CR dropped) and rc.
run() {
  local o e
  o=$(mktemp)
  e=$(mktemp)
  "$WINE" "$exe" ports "$@" >"$o" 2>"$e"
  rc=$?
  out=$(tr -d '\r' <"$o")
  err=$(tr -d '\r' <"$e")
  rm -f "$o" "$e"
}

expect_out() {  # NAME WANT
  if [ "$rc" != 0 ] || [ "$out" != "$2" ]; then
    fail "$1: rc $rc, got:"$'\n'"$out"$'\n'"want:"$'\n'"$2"$'\n'"stderr: $err"
  fi
}

expect_err() {  # NAME TEXT
  case $err in
    *"$2"*) ;;
    *) fail "$1: stderr lacks '$2':"$'\n'"$err" ;;
  esac
}

[ -f "$exe" ] || { echo "wine_ports: $exe not built" >&2; exit 1; }
wine_test_begin ports count persistent

SC='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
ENUM='HKLM\SYSTEM\CurrentControlSet\Enum'

# Wine lists its own serial ports here; start from none.
"$WINE" reg delete "$SC" /va /f >/dev/null 2>&1
run
expect_out "serial port map without values" "selport: 0"

# The keys of tests/fixtures/registry/two_instruments.reg.
wine_reg_add "$SC" '\Device\Serial0' COM1
wine_reg_add "$SC" '\Device\VCP0' COM7
wine_reg_add "$SC" '\Device\USBSER000' COM12
wine_reg_add "$SC" '\Device\VCP1' COM4
wine_reg_add "$ENUM\\USB\\VID_36AF&PID_0101&MI_00\\6&2b3c&0&0000\\Device Parameters" PortName COM12
wine_reg_add "$ENUM\\USB\\VID_0403&PID_6015\\FT1234A\\Device Parameters" SymbolicName \
  '\??\USB#VID_0403&PID_6015#FT1234A'
ftdi7="$ENUM\\FTDIBUS\\VID_0403+PID_6015+FT1234AA\\0000\\Device Parameters"
ftdi4="$ENUM\\FTDIBUS\\VID_0403+PID_6001+A9XYZB\\0000\\Device Parameters"
wine_reg_add "$ftdi7" PortName COM7
wine_reg_add "$ftdi7" LatencyTimer 16 REG_DWORD
wine_reg_add "$ftdi4" PortName COM4
wine_reg_add "$ftdi4" LatencyTimer 1 REG_DWORD

want=$("$host_mrxcli" ports --registry "$fixtures/two_instruments.reg")
[ "$want" = $'COM12\nCOM7\nselport: COM12' ] || fail "host scan of the fixture: $want"
run
expect_out "scan of the registry" "$want"

run --verbose
expect_out "verbose scan" "$want"
expect_err "verbose scan" 'found 1 latency 1 vid 403 pid 6001 kind 0: not taken'
expect_err "verbose scan" 'found 1 latency 16 vid 403 pid 6015 kind 0: taken'
expect_err "verbose scan" 'USB\VID_36AF&PID_0101&MI_00\6&2b3c&0&0000: PortName "COM12", matches'

# What the Win32 view reads, replayed on the host, scans the same.
run --dump
dump=$(mktemp)
printf '%s\n' "$out" >"$dump"
replay=$("$host_mrxcli" ports --registry "$dump" 2>&1)
[ "$replay" = "$want" ] || fail "dump replayed on the host: $replay"
case $out in
  *'"LatencyTimer"=dword:16'*) ;;
  *) fail "dump lacks the LatencyTimer dword: $out" ;;
esac
rm -f "$dump"

# A LatencyTimer that is not a 32-bit integer ends the scan with an error.
for type in REG_SZ REG_BINARY; do
  data=16
  [ $type = REG_BINARY ] && data=10000000
  wine_reg_add "$ftdi4" LatencyTimer "$data" "$type"
  run
  if [ "$rc" != 2 ] || [ -n "$out" ]; then fail "$type LatencyTimer: rc $rc, out: $out"; fi
  expect_err "$type LatencyTimer" "registry error"
  expect_err "$type LatencyTimer" "LatencyTimer"
done
wine_reg_add "$ftdi4" LatencyTimer 1 REG_DWORD

# No serial port map at all.
"$WINE" reg delete "$SC" /f >/dev/null 2>&1
if "$WINE" reg query "$SC" >/dev/null 2>&1; then
  echo "wine_ports: wine keeps $SC; not testing its absence" >&2
else
  run
  expect_out "no serial port map" "selport: 0"
fi

wine_test_end
