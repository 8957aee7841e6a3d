#!/usr/bin/env bash
# What a user waits for after clicking the tray icon: the real `pelimor`, docked in a tray on Xvfb,
# clicked through the X server's test extension (bench/TrayClickMain.cpp), timed from the press to
# the panel mapped and to its pixels on the display. Each round starts a fresh `pelimor` (fresh home,
# past the welcome screen, Agent mode on, out of the taskbar), waits until it has docked its icon and
# then SETTLE seconds (default 2: a user does not click in the first instant), clicks once (the first
# click) and then LATER more times, closing the panel between clicks by clicking outside it.
#   bench/panel-click.sh BUILD_DIR [ROUNDS] [LATER]
# BENCH_DISPLAY names the display number to use (a shared machine's other X servers stay out of it);
# otherwise Xvfb picks a free one. Builds nothing: build pelimor, tray-host and tray-click first.
set -euo pipefail
build=${1:?build folder}
rounds=${2:-5}
later=${3:-5}
settle=${SETTLE:-2}
app=${PELIMOR_APP:-$build/Pelimor/pelimor}
host=$build/bench/tray-host
clicker=$build/bench/tray-click
# shellcheck source=lib/display.sh
source "$(dirname "$0")/lib/display.sh"
display_begin
# A black root, so that a pixel not yet painted by the panel reads black; the panel is 853 pixels
# tall with eight agents, so the screen is taller than that.
display_xvfb panel-click 1280x1400x24 -br
display_tray panel-click "$host"

: >"$work/first" >"$work/later"
for round in $(seq "$rounds"); do
    home="$work/home-$round"
    display_pelimor_home "$home"
    before=$(wc -l <"$work/tray.log")
    display_in_home "$home" "$app" >"$work/app.log" 2>&1 &
    pid=$!
    icon=$(display_docked_icon "$before")
    [[ -n "$icon" ]] || { echo "panel-click: pelimor docked no icon: $(tail -3 "$work/app.log")" >&2; exit 1; }
    sleep "$settle"
    "$clicker" "$icon" close | tee -a "$work/first" | sed "s/^/round $round first: /"
    for i in $(seq "$later"); do
        sleep 0.3
        "$clicker" "$icon" close | tee -a "$work/later" | sed "s/^/round $round later $i: /"
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done

summary() { # file name: min / median / max of the painted times, in ms
    awk '{print $4}' "$1" | sort -n | awk -v name="$2" '{v[NR] = $1 / 1000}
        END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
             printf "%s: painted min %.1f / median %.1f / max %.1f ms over %d clicks\n", name, v[1], m, v[NR], NR}'
}
summary "$work/first" "first click in a fresh process"
summary "$work/later" "later clicks"
