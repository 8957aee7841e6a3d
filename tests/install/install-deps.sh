#!/usr/bin/env bash
# What scripts/install-deps asks apt for, against a fake dpkg-query and a fake apt-get on PATH: only
# the packages that are really missing, and nothing while another program holds the package lock.
# Usage: install-deps.sh SOURCE_FOLDER
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
holder=
trap '[[ -z "$holder" ]] || kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bin"
# dpkg-query answers from $work/status ("name state" lines) for the packages asked about, and says
# nothing of a package it does not know, as the real one does.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
shift 2
for p in "$@"; do
    grep -E "^$p(:[a-z0-9]+)? " "$STATUS" || echo "dpkg-query: no packages found matching $p" >&2
done
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$CALLS"
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
chmod +x "$work/bin"/*
export PATH="$work/bin:$PATH" STATUS="$work/status" CALLS="$work/calls"

# Runs install-deps' main with the given packages and free locks of its own; its output goes to
# $work/out.
run() {
    rm -f "$CALLS"
    (
        source "$source_dir/scripts/install-deps"
        packages=("$@")
        package_locks=("$work/lock")
        lock_wait_seconds=${wait_seconds:-600}
        main
    ) >"$work/out" 2>&1
}
: >"$work/lock"

# Installed, or installed with its triggers still to run: nothing to do.
cat >"$STATUS" <<'EOF'
cmake installed
libc-bin:amd64 triggers-awaited
man-db triggers-pending
EOF
run cmake libc-bin man-db || fail "with everything installed: $(cat "$work/out")"
[[ ! -e "$CALLS" ]] || fail "apt-get ran with everything installed: $(cat "$CALLS")"

# Removed with its configuration kept, never installed, half set up, or unknown to dpkg: missing.
cat >>"$STATUS" <<'EOF'
clang config-files
ninja-build not-installed
qt6-wayland half-configured
EOF
run cmake clang libc-bin ninja-build man-db qt6-wayland xvfb || fail "install failed: $(cat "$work/out")"
[[ $(sed -n 1p "$CALLS") == "update -qq" ]] || fail "first apt-get call: $(cat "$CALLS")"
install=$(sed -n 2p "$CALLS")
[[ "$install" == "install "*"-o DPkg::Lock::Timeout="*" clang ninja-build qt6-wayland xvfb" ]] ||
    fail "installed: $install"
[[ $(wc -l <"$CALLS") -eq 2 ]] || fail "apt-get calls: $(cat "$CALLS")"

# Another program holds the package lock past the wait: a clear message, and apt is not run.
/usr/bin/python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "r+")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(600)' "$work/lock" >"$work/held" &
holder=$!
for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
grep -q held "$work/held" || fail "the fake lock was never taken"
wait_seconds=0 run clang && fail "went on with the package lock held: $(cat "$work/out")"
grep -q "still busy.*process $holder, python3" "$work/out" || fail "message: $(cat "$work/out")"
[[ ! -e "$CALLS" ]] || fail "apt-get ran with the lock held: $(cat "$CALLS")"
echo "install-deps: asks only for missing packages, waits for the package lock"
