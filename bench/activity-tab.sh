#!/usr/bin/env bash
# The main window opened on the Activity tab with 1,000 log entries, to its first paint on a real X
# display (bench/ActivityTabBench.cpp), beside a bare 940×760 window opened the same way.
#   bench/activity-tab.sh BUILD_DIR [benchmark options]
# BENCH_DISPLAY names the display number to use; otherwise Xvfb picks a free one. Builds nothing:
# build ActivityTabBench first (a Release build with -DPELIMOR_BENCH=ON -DPELIMOR_TESTS=OFF).
set -euo pipefail
build=${1:?build folder}
shift
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkfifo "$work/displayfd"
exec 3<>"$work/displayfd"
# A black root, so that a pixel not yet painted reads black.
if [[ -n "${BENCH_DISPLAY:-}" ]]; then
    Xvfb ":$BENCH_DISPLAY" -displayfd 3 -br -screen 0 1280x1400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
else
    Xvfb -displayfd 3 -br -screen 0 1280x1400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
fi
read -r -t 30 number <&3 || { echo "activity-tab: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
echo "$(nproc) cores, load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
HOME="$work" XDG_CONFIG_HOME="$work/.config" DISPLAY=":$number" QT_QPA_PLATFORM=xcb \
    "$build/bench/ActivityTabBench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=false "$@"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
