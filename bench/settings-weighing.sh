#!/usr/bin/env bash
# One weighing of an agent process's settings at the read bound (bench/SettingsWeighingMain.cpp), one
# case per process, builds alternated round by round so that a change of load falls on both alike.
#   bench/settings-weighing.sh ROUNDS BUILD_DIR...
# Prints, per case and build, min / median / max of the weighing's time (ms), the peak resident
# memory (MiB) and what the process still held once the weighing was over (MiB).
set -euo pipefail
rounds=${1:?rounds}
shift
builds=("$@")
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((round = 0; round < rounds; round++)); do
    for case in config settings; do
        # Alternate which build goes first.
        order=("${builds[@]}")
        if ((round % 2)); then
            order=()
            for ((i = ${#builds[@]} - 1; i >= 0; i--)); do order+=("${builds[i]}"); done
        fi
        for build in "${order[@]}"; do
            echo "$build $("$build/bench/SettingsWeighing" "$case")" >>"$results"
        done
    done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
summary() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f / %.1f / %.1f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
for case in config settings; do
    for build in "${builds[@]}"; do
        rows=$(awk -v b="$build" -v c="$case" '$1 == b && $2 == c' "$results")
        printf '%-8s %-40s time %s ms, peak %s MiB, held after %s MiB\n' "$case" "$build" \
            "$(echo "$rows" | awk '{ print $3 }' | summary)" "$(echo "$rows" | awk '{ print $4 }' | summary)" \
            "$(echo "$rows" | awk '{ print $5 }' | summary)"
    done
done
