#!/usr/bin/env bash
# What a user waits for when opening the main window for the first time: the real `pelimor`, docked in
# a tray on Xvfb, its panel opened by a click on the icon (bench/TrayClickMain.cpp), then its "Open
# Pelimor" button clicked (bench/WindowClickMain.cpp), timed from that press to the main window
# mapped and to its pixels on the display. Each round does this in a fresh `pelimor` (fresh home,
# past the welcome screen, Agent mode on, out of the taskbar, so the launch opens no window) and then
# the same in a fresh `window-floor` (bench/WindowFloorMain.cpp: a bare tray program whose popup opens
# a plain 940×760 window), alternating, SETTLE seconds (default 2) after each has docked its icon.
#   bench/window-open.sh BUILD_DIR [ROUNDS]
# ROAD=menu opens `pelimor`'s window the other way: a right click on the icon opens its context menu,
# then a click on its "Settings…" (MENU_ITEM_Y pixels from the menu's top, default 12: the first item
# when the update checker is off, as in a fresh home without a feed), timed to a pixel of the selected
# Settings row. The floor is opened as before.
# BENCH_DISPLAY names the display number to use (a shared machine's other X servers stay out of it);
# otherwise Xvfb picks a free one. Builds nothing: build pelimor, tray-host, tray-click, window-click
# and window-floor first (a Release build with -DPELIMOR_BENCH=ON -DPELIMOR_TESTS=OFF).
set -euo pipefail
build=${1:?build folder}
rounds=${2:-7}
settle=${SETTLE:-2}
app=${PELIMOR_APP:-$build/Pelimor/pelimor}
floor=$build/bench/window-floor
host=$build/bench/tray-host
clicker=$build/bench/tray-click
opener=$build/bench/window-click
# shellcheck source=lib/display.sh
source "$(dirname "$0")/lib/display.sh"
display_begin
# A black root, so that a pixel not yet painted reads black.
display_xvfb window-open 1280x1400x24 -br
display_tray window-open "$host"

# One opening in a fresh process of `$@`: icon, panel, then the window. Appends the window's line to
# the file named by $name. $probe is the pixel whose change counts as the first paint, and the colour
# the X server fills the window with on mapping (both programs' windows get their palette's f0f0f0):
# for `pelimor` a pixel of the selected Home row in the sidebar, for the floor its bottom left.
open_once() {
    local name=$1 round=$2 probe=$3
    shift 3
    local home="$work/home-$name-$round"
    display_pelimor_home "$home"
    local before
    before=$(wc -l <"$work/tray.log")
    display_in_home "$home" "$@" >"$work/$name.log" 2>&1 &
    local pid=$! icon
    icon=$(display_docked_icon "$before")
    [[ -n "$icon" ]] || { echo "window-open: $name docked no icon: $(tail -3 "$work/$name.log")" >&2; exit 1; }
    sleep "$settle"
    local panel line
    if [[ "$name" == pelimor && "${ROAD:-panel}" == menu ]]; then
        panel=$("$clicker" "$icon" right | awk '{print $6}')
        sleep 0.3
        # The window opens on Settings: the probe is a pixel of its selected row.
        line=$("$opener" "$panel" 40 "${MENU_ITEM_Y:-12}" 60 208 f0f0f0) ||
            { echo "window-open: $name opened no window" >&2; exit 1; }
    else
        panel=$("$clicker" "$icon" | awk '{print $6}')
        sleep 0.3
        # The panel's "Open Pelimor", the first button of its footer at the bottom left; anywhere in
        # the floor's popup.
        # shellcheck disable=SC2086
        line=$("$opener" "$panel" 40 -19 $probe) || { echo "window-open: $name opened no window" >&2; exit 1; }
    fi
    echo "$line" >>"$work/$name"
    echo "round $round $name: $line"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

echo "$(nproc) cores, load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/pelimor" >"$work/floor"
for round in $(seq "$rounds"); do
    open_once pelimor "$round" "60 80 f0f0f0" "$app"
    open_once floor "$round" "8 -8 f0f0f0" "$floor"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

summary() { # file name: min / median / max of the painted times, in ms
    awk '{print $4}' "$1" | sort -n | awk -v name="$2" '{v[NR] = $1 / 1000}
        END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
             printf "%s: painted min %.1f / median %.1f / max %.1f ms over %d openings\n", name, v[1], m, v[NR], NR}'
}
median() {
    awk '{print $4}' "$1" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
summary "$work/pelimor" "pelimor main window"
summary "$work/floor" "bare 940x760 window"
echo "ratio of the medians: $(awk -v a="$(median "$work/pelimor")" -v b="$(median "$work/floor")" 'BEGIN {printf "%.2f", a / b}')"
