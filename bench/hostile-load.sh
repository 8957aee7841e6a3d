#!/usr/bin/env bash
# The controller under hostile hook traffic (HostileLoad): the worst delay of a task posted to its main
# thread and its resident memory, with a mock logind on a private bus standing in for the system's.
# Prints the machine's load first.
#
# Builds nothing: it takes the Release tree as it stands (build-release, or $PELIMOR_RELEASE_BUILD):
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELIMOR_BENCH=ON
#   cmake --build build-release --target HostileLoad
# Needs dbus-daemon and Debian's python3-dbusmock, and a /tmp that keeps sparse files (the 5 GB
# transcript is a hole and takes no disk).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${PELIMOR_RELEASE_BUILD:-$root/build-release}"
program="$build/bench/HostileLoad"
seconds="${1:-40}"
[[ -x "$program" ]] || { echo "hostile-load.sh: $program is missing; build the Release tree first" >&2; exit 1; }

echo "nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg)"
# One private bus serves as the system bus; the mock logind owns its name there.
exec dbus-run-session -- bash -c '
    export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
    /usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>&1 &
    mock=$!
    trap "kill $mock 2>/dev/null" EXIT
    for _ in $(seq 100); do
        busctl --user status org.freedesktop.login1 >/dev/null 2>&1 && break
        sleep 0.1
    done
    # Every logind of the last decade has a lid property; the template starts without one.
    busctl --user call org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.DBus.Mock \
        AddProperty ssv org.freedesktop.login1.Manager LidClosed b false >/dev/null
    "$0" "$1"
' "$program" "$seconds"
