#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time. What it learns (its growing corpus) and any input
# that failed go into a temporary folder, never the build or source tree; the folder is removed
# when the run passes and kept, and named, when it fails. Usage: run-target.sh TARGET SECONDS [SEEDS]
set -uo pipefail
target=$1 seconds=$2 seeds=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/pelimor-fuzz.XXXXXX") || exit 1
mkdir "$work/corpus"
args=(-max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$work/" "$work/corpus")
if [[ -n "$seeds" ]]; then
    args+=("$seeds")
fi
"$target" "${args[@]}"
status=$?
if ((status == 0)); then
    rm -rf "$work"
else
    echo "fuzz: $(basename "$target") failed; its inputs are kept in $work" >&2
fi
exit "$status"
