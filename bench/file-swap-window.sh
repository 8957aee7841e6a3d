#!/usr/bin/env bash
# The installer's swap of a settings file, timed from its system calls (FileSwapWindow), in one build
# and in another (the version before a change), alternated round by round so that both meet the same
# load.
#
# Usage: bench/file-swap-window.sh BUILD BEFORE_BUILD FOLDER [ROUNDS=5] [WRITES=500] [SIZE=2000]
# BUILD and BEFORE_BUILD are Release trees with the FileSwapWindow target built in each:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELIMOR_TESTS=OFF
#   cmake --build build-release --target FileSwapWindow
# FOLDER is where the settings files are written (a folder on ext4, /dev/shm for tmpfs).
set -euo pipefail
[[ $# -ge 3 ]] || { sed -n 6,10p "$0" >&2; exit 2; }
after="$1/bench/FileSwapWindow"
before="$2/bench/FileSwapWindow"
folder="$3"
rounds="${4:-5}"
writes="${5:-500}"
size="${6:-2000}"
for program in "$after" "$before"; do
    [[ -x "$program" ]] || { echo "file-swap-window.sh: $program is missing" >&2; exit 1; }
done
status=0
for ((round = 1; round <= rounds; round++)); do
    for build in before after; do
        program="$before"
        [[ "$build" == after ]] && program="$after"
        echo "## round $round, $build"
        "$program" "$folder" "$writes" "$size" || status=1
    done
done
exit "$status"
