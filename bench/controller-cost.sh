#!/usr/bin/env bash
# What the running application costs, idle and at 20 hook events a second: the real `pelimor` docked
# in a tray on Xvfb against a docked bare tray program with the same 2-second timer. The measuring is
# bench/app-cpu.sh's; this takes the Release tree as it stands (build-release, or
# $PELIMOR_RELEASE_BUILD) and builds nothing:
#   cmake --build build-release --target pelimor tray-floor tray-host ControllerCost
#   bench/controller-cost.sh [SECONDS] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${PELIMOR_RELEASE_BUILD:-$root/build-release}"
for program in Pelimor/pelimor bench/tray-floor bench/tray-host bench/ControllerCost; do
    [[ -x "$build/$program" ]] || { echo "controller-cost.sh: $build/$program is missing; build the Release tree first" >&2; exit 1; }
done
exec "$root/bench/app-cpu.sh" "$build" "${1:-60}" "${2:-5}"
