#!/usr/bin/env bash
# The main window opened on the Activity tab with 1,000 log entries, to its first paint on a real X
# display (bench/ActivityTabBench.cpp), beside a bare 940×760 window opened the same way.
#   bench/activity-tab.sh BUILD_DIR [benchmark options]
# BENCH_DISPLAY names the display number to use; otherwise Xvfb picks a free one. Builds nothing:
# build ActivityTabBench first (a Release build with -DPELIMOR_BENCH=ON -DPELIMOR_TESTS=OFF).
set -euo pipefail
build=${1:?build folder}
shift
# shellcheck source=lib/display.sh
source "$(dirname "$0")/lib/display.sh"
display_begin
# A black root, so that a pixel not yet painted reads black.
display_xvfb activity-tab 1280x1400x24 -br
echo "$(nproc) cores, load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
HOME="$work" XDG_CONFIG_HOME="$work/.config" DISPLAY=":$number" QT_QPA_PLATFORM=xcb \
    "$build/bench/ActivityTabBench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=false "$@"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
