#!/usr/bin/env bash
# CPU time of the running controller, idle and busy, beside a bare Qt event loop (ControllerCost),
# with a mock logind on a private bus standing in for the system's, so that the keep-awake lock and
# the 8-second lock listing cost what they cost on a desktop. Prints the machine's load first. No
# power-profiles-daemon runs on that bus.
#
# Builds nothing: it takes the Release tree as it stands (build-release, or $PELIMOR_RELEASE_BUILD):
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELIMOR_TESTS=OFF
#   cmake --build build-release --target ControllerCost
# Needs dbus-daemon and Debian's python3-dbusmock.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${PELIMOR_RELEASE_BUILD:-$root/build-release}"
program="$build/bench/ControllerCost"
seconds="${1:-60}"
[[ -x "$program" ]] || { echo "controller-cost.sh: $program is missing; build the Release tree first" >&2; exit 1; }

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
