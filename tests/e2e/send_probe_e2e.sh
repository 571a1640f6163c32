#!/usr/bin/env bash
# mrxcli send and probe against mrxsim on a pty, through the POSIX backend.
#
#   send_probe_e2e.sh MRXCLI MRXSIM
set -euo pipefail
cli=$1
sim=$2
. "$(dirname "$0")/../../scripts/lib/mrxsim.sh"
mrxsim_e2e_begin send

export MRX5_ACCESS_CODE=E2e-code-99
start_sim app --trace
start_sim quiet --fault silent

run 0 send --port "$work/app" ver
[ "$out" = "?" ] || fail "send ver printed '$out'"
run 0 send --port "$work/app" sn
[ -n "$out" ] || fail "send sn printed nothing"
run 0 send --port "$work/app" --wait 0 ver
[ "$out" = "?" ] || fail "send --wait 0 printed '$out'"

run 0 probe --port "$work/app"
[ "$out" = "open_com ok" ] || fail "probe printed '$out'"
grep -q "< balle" "$work/app.err" || fail "the probe sent no balle"

# The access code is never shown, not with --trace either.
run 0 send --port "$work/app" --trace op "$MRX5_ACCESS_CODE" mach
case "$out$err" in *"$MRX5_ACCESS_CODE"*) fail "send showed the access code" ;; esac
case "$err" in *"> op "*" mach"*) ;; *) fail "--trace printed '$err'" ;; esac

# The port is held while a command runs: a second program cannot open it.
"$cli" send --port "$work/quiet" --wait 100 ver >/dev/null 2>&1 &
holder=$!
sleep 0.5
run 1 send --port "$work/quiet" ver
case "$err" in *"cannot open port"*) ;; *) fail "a held port said '$err'" ;; esac
wait $holder || [ $? = 3 ] || fail "the holder failed"

# A silent instrument: no reply, exit 3, after the allowance.
t0=$(date +%s%N)
run 3 send --port "$work/quiet" --wait 2 ver
took=$(( ($(date +%s%N) - t0) / 1000000 ))
[ -z "$out" ] || fail "silent send printed '$out'"
case "$err" in *"no reply"*) ;; *) fail "silent send said '$err'" ;; esac
[ $took -ge 110 ] || fail "a silent exchange with wait 2 took $took ms (at least 110 expected)"
run 1 probe --port "$work/quiet"
[ "$out" = "open_com fail" ] || fail "probe of a silent instrument printed '$out'"

# Ports that are not there.
run 1 send --port "$work/none" ver
case "$err" in *"cannot open port $work/none"*) ;; *) fail "missing port said '$err'" ;; esac
run 1 probe --port "$work/none"
[ "$out" = "open_com fail" ] || fail "probe of a missing port printed '$out'"
run 1 send --port "$work/app.err" ver  # a file, not a terminal

# An access code that cannot be sent is refused before any port is opened.
for code in "" "E2e code" "$(printf 'E2e\rbl')"; do
  MRX5_ACCESS_CODE=$code run 2 probe --port "$work/app"
  case "$err" in *"mrxcli probe: MRX5_ACCESS_CODE"*) ;; *) fail "bad code: probe said '$err'" ;; esac
  MRX5_ACCESS_CODE=$code run 2 send --port "$work/app" ver
done
if grep -q "< bl$" "$work/app.err"; then fail "a code with CR reached the instrument"; fi

# Usage errors.
run 2 send ver
run 2 send --port "$work/app"
run 2 send --port "$work/app" --wait x ver
echo PASS
