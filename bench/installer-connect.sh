#!/usr/bin/env bash
# CPU time and peak memory of connecting Claude Code's settings file of 10 MiB, for two builds of
# InstallerConnectCost in turn (an older one first, then the one to compare), each run on a fresh
# copy of the same file; prints every run, then the minimum, median and maximum of each build, and
# the load average before and after.
#
#   bench/installer-connect.sh <older InstallerConnectCost> <newer InstallerConnectCost> [runs=15] [MiB=10]
#
# Builds nothing: take Release trees of both commits, e.g.
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELIMOR_TESTS=OFF -DPELIMOR_BENCH=ON
#   cmake --build build-release --target InstallerConnectCost
set -euo pipefail
older=$1
newer=$2
runs=${3:-15}
size=${4:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$newer" make "$work/settings.json" "$size"
echo "file: $(stat -c %s "$work/settings.json") bytes; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
connect() {
    rm -rf "$work/home"
    mkdir -p "$work/home/.claude"
    cp "$work/settings.json" "$work/home/.claude/settings.json"
    "$1" connect "$work/home"
}
: >"$work/older"
: >"$work/newer"
for ((run = 1; run <= runs; ++run)); do
    # Alternating which goes first, so that neither always runs on a warmer machine.
    if ((run % 2)); then order=(older newer); else order=(newer older); fi
    for which in "${order[@]}"; do
        line=$(connect "${!which}")
        echo "$run $which $line"
        echo "$line" >>"$work/$which"
    done
done
summary() {
    # min/median/max of field $2 in file $1
    awk -v f="$2" '{print $f}' "$1" | sort -n | awk '{v[NR]=$1} END {printf "%s/%s/%s", v[1], v[int((NR+1)/2)], v[NR]}'
}
for which in older newer; do
    echo "$which: cpu ms min/median/max $(summary "$work/$which" 2), peak RSS KiB $(summary "$work/$which" 4)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
