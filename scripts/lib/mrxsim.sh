# shellcheck shell=bash
# Starts the simulated instrument (mrxsim) on pseudo-terminals and stops it
# again. Source it, then:
#
#   trap mrxsim_stop_all EXIT          # or call it from the script's own trap
#   mrxsim_start MRXSIM LINK [OPTION...] || exit 1
#
# mrxsim_start runs "MRXSIM --link LINK OPTION..." in the background with its
# stdout (the pty's path, one line each time the port appears) in LINK.out and
# its stderr in LINK.err, and waits until LINK is there and the path printed.
# The pid goes into MRXSIM_PID and onto MRXSIM_PIDS. When mrxsim ends or is
# not up within 5 seconds, it says so with mrxsim's stderr and returns 1. Call
# it in the script's own shell (not inside $(...)) so that the stop can wait.

MRXSIM_PIDS=()
MRXSIM_PID=

mrxsim_start() {
  local sim=$1 link=$2
  shift 2
  "$sim" --link "$link" "$@" > "$link.out" 2> "$link.err" &
  MRXSIM_PID=$!
  MRXSIM_PIDS+=("$MRXSIM_PID")
  local _
  for _ in $(seq 100); do
    [ -e "$link" ] && [ -s "$link.out" ] && return 0
    kill -0 "$MRXSIM_PID" 2> /dev/null || break
    sleep 0.05
  done
  echo "mrxsim did not come up on $link:" >&2
  cat "$link.err" >&2
  return 1
}

# Stops every mrxsim that mrxsim_start started (each removes its link).
mrxsim_stop_all() {
  local pid
  for pid in "${MRXSIM_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${MRXSIM_PIDS[@]}"; do wait "$pid" 2> /dev/null || true; done
  MRXSIM_PIDS=()
}

# The frame of an mrxcli-against-mrxsim test script: a work folder
# ($work, removed at exit with every mrxsim started), fail MESSAGE,
# start_sim NAME OPTION... (mrxsim on $work/NAME, its stderr in
# $work/NAME.err) and run EXPECTED_RC ARGS... (mrxcli's stdout in $out, its
# stderr in $err). Needs $cli and $sim; TAG names the work folder.
mrxsim_e2e_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/mrx-$1.XXXXXX")
  # Port claims in a folder of the test's own, never the system's lock folder.
  export MRX5_LOCK_DIR=$work/locks
  mkdir -p "$MRX5_LOCK_DIR"
  trap 'mrxsim_stop_all; rm -rf "$work"' EXIT
  fail() {
    echo "FAIL: $*" >&2
    exit 1
  }
  start_sim() {
    local name=$1
    shift
    mrxsim_start "$sim" "$work/$name" "$@" || fail "mrxsim made no pty for $name"
  }
  run() {
    local want=$1 rc=0
    shift
    "$cli" "$@" >"$work/out" 2>"$work/err" || rc=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
    [ "$rc" = "$want" ] || fail "mrxcli $* exited $rc, expected $want (out: $out; err: $err)"
  }
}

# The frame of a benchmark script: builds TARGET... in $build, makes $tmp
# (removed at exit with every mrxsim started).
mrxsim_bench_begin() {
  cmake --build "$build" --target "$@" > /dev/null
  tmp="$(mktemp -d)"
  trap 'mrxsim_stop_all; rm -rf "$tmp"' EXIT INT TERM
}
