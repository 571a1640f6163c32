#!/usr/bin/env bash
# Port claims between users and processes, against mrxsim on a pty: a user
# who cannot write the lock folder, lock files planted by another user, a
# port in use named with its holder, and what a SIGKILLed mrxcli leaves.
#
#   claims_e2e.sh MRXCLI MRXSIM      (as root: it runs mrxcli as other users)
set -euo pipefail
cli=$(realpath "$1")
sim=$(realpath "$2")
. "$(dirname "$0")/../../scripts/lib/mrxsim.sh"
mrxsim_e2e_begin claims
if [ "$(id -u)" != 0 ] || ! command -v setpriv > /dev/null; then
  echo "skipped: needs root and setpriv to act as other users"
  exit 0
fi
chmod 755 "$work"

# as UID CMD...: runs CMD as that user, with no folder of its own.
as() {
  local uid=$1
  shift
  env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME=/nonexistent \
    setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
}
# probe_as UID WANT_RC [ENV...]: mrxcli probe on the instrument as that user.
probe_as() {
  local uid=$1 want=$2 rc=0
  shift 2
  as "$uid" env "$@" "$cli" probe --port "$work/app" > "$work/out" 2> "$work/err" || rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  [ "$rc" = "$want" ] || fail "probe as $uid exited $rc, want $want (out: $out; err: $err)"
}

/usr/bin/env python3 "$(dirname "$0")/update_make_loadfile.py" "$work/app.srec" 20 > /dev/null
start_sim app
pty=$(readlink -f "$work/app")
chmod 666 "$pty"

# A lock folder owned by root, mode 0755, as on several distributions.
locks=$work/root-locks
mkdir -m 0755 "$locks"
probe_as 65534 0 MRX5_LOCK_DIR="$locks"
[ "$out" = "open_com ok" ] || fail "nobody was locked out: $out"
[ "$(grep -c 'no lock file can be made' <<< "$err")" = 1 ] || fail "not said once: $err"
grep -q "claimed by its own exclusive open alone" <<< "$err" || fail "no word of the fallback: $err"
# With a runtime folder of its own it says nothing, and leaves nothing.
mkdir -m 0700 "$work/run-65534"
chown 65534:65534 "$work/run-65534"
probe_as 65534 0 MRX5_LOCK_DIR="$locks" XDG_RUNTIME_DIR="$work/run-65534"
[ -z "$err" ] || fail "a usable fallback folder was news: $err"
[ -z "$(ls -A "$work/run-65534")" ] || fail "lock left in the runtime folder"
[ -z "$(ls -A "$locks")" ] || fail "something written to the root-owned folder"

# A shared sticky folder, where another user plants a symlink and a 0600
# file under the lock names (the user made its files with umask 077).
shared=$work/shared-locks
mkdir -m 1777 "$shared"
export MRX5_LOCK_DIR=$shared
as 65534 sh -c "cd '$shared' && ln -s /etc/passwd 'mrx5-port${work//\//_}_app.lock' &&
  umask 077 && echo 1 > 'mrx5-port${pty//\//_}.lock'"
probe_as 12345 0 MRX5_LOCK_DIR="$shared"
[ "$out" = "open_com ok" ] || fail "a planted lock file blocked the port: $out"
grep -q "the lock file $shared/mrx5-port${work//\//_}_app.lock cannot be opened (it is a symbolic link)" <<< "$err" ||
  fail "the symlink is not named: $err"
grep -q "the lock file $shared/mrx5-port${pty//\//_}.lock cannot be opened" <<< "$err" ||
  fail "the 0600 file is not named: $err"
[ -L "$shared/mrx5-port${work//\//_}_app.lock" ] || fail "the symlink was touched"
# Root's own claims through the same folder: files 0644 whatever the umask.
rm -f "$shared"/*

# In use: named with program and process.
(cd "$work" && umask 077 && exec "$cli" update --port "$work/app" "$work/app.srec" > "$work/update.out" 2>&1) &
updater=$!
for _ in $(seq 500); do grep -qx "open_com ok" "$work/update.out" 2> /dev/null && break; sleep 0.01; done
grep -qx "open_com ok" "$work/update.out" || fail "the update did not start: $(cat "$work/update.out")"
for lock in "$shared"/*; do
  [ "$(stat -c %a "$lock")" = 644 ] || fail "lock file $lock is $(stat -c %a "$lock") under umask 077"
done
run 1 probe --port "$work/app"
grep -qx "mrxcli probe: .* is in use by mrxcli (process $updater)" <<< "$err" || fail "holder not named: $err"
run 1 doctor --port "$work/app"
grep -qx "problem: $work/app is in use by mrxcli (process $updater)" <<< "$out" || fail "doctor: $out"
run 1 probe --port "$pty"
grep -q "is in use by mrxcli (process $updater)" <<< "$err" || fail "the pty behind the link got in: $err"

# Killed as it cannot be caught, with the port open: its lock files stay
# and the pty keeps its exclusive flag. Root clears the stale flag; the
# lock files are taken over and then removed.
kill -KILL "$updater"
wait "$updater" 2> /dev/null || true
[ -n "$(ls -A "$shared")" ] || fail "SIGKILL left no lock file (the test needs one)"
probe_as 12345 1 MRX5_LOCK_DIR="$shared"
grep -q "is held exclusively by .*killed" <<< "$err" || fail "a user's stale flag message: $err"
as 12345 env MRX5_LOCK_DIR="$shared" "$cli" doctor --port "$work/app" > "$work/out" && fail "doctor saw nothing"
grep -q "^problem: $work/app is held exclusively by" "$work/out" || fail "doctor as a user: $(cat "$work/out")"
grep -q "^note: no process of this user holds $work/app; whether one of another user does cannot be told" "$work/out" ||
  fail "doctor as a user claims to see all: $(cat "$work/out")"
run 0 probe --port "$work/app"
[ "$out" = "open_com ok" ] || fail "a stale exclusive flag kept root out: $out"
[ -z "$(ls -A "$shared")" ] || fail "stale lock files not cleaned: $(ls -A "$shared")"
probe_as 12345 0 MRX5_LOCK_DIR="$shared"

# Not serial ports at all; and no /proc to look into.
mkfifo "$work/fifo"
run 1 doctor --port "$work/fifo"
grep -qx "problem: $work/fifo is not a serial port (a FIFO)" <<< "$out" || fail "doctor on a FIFO: $out"
run 1 doctor --port /dev/zero
grep -qx "problem: /dev/zero is not a serial port (a device that is not a terminal)" <<< "$out" ||
  fail "doctor on /dev/zero: $out"
if unshare -m true 2> /dev/null; then
  unshare -m sh -c "mount -t tmpfs none /proc && exec '$cli' doctor --port '$work/app'" > "$work/out" || true
  grep -qx "note: cannot tell whether another process holds $work/app: /proc cannot be read here" "$work/out" ||
    fail "doctor without /proc: $(cat "$work/out")"
  grep -qx "ok: $work/app can be claimed and opened as an update does" "$work/out" ||
    fail "doctor without /proc did not try the claim: $(cat "$work/out")"
fi
echo "ok: claims"
