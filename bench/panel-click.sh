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
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; [[ -n "${DBUS_SESSION_BUS_PID:-}" ]] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null; rm -rf "$work"' EXIT

mkfifo "$work/displayfd"
exec 3<>"$work/displayfd"
# A black root, so that a pixel not yet painted by the panel reads black; the panel is 853 pixels
# tall with eight agents, so the screen is taller than that.
if [[ -n "${BENCH_DISPLAY:-}" ]]; then
    Xvfb ":$BENCH_DISPLAY" -displayfd 3 -br -screen 0 1280x1400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
else
    Xvfb -displayfd 3 -br -screen 0 1280x1400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
fi
read -r -t 30 number <&3 || { echo "panel-click: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

"$host" >"$work/tray.log" 2>&1 &
for _ in $(seq 100); do
    grep -q '^ready' "$work/tray.log" && break
    sleep 0.1
done
grep -q '^ready' "$work/tray.log" || { echo "panel-click: the tray did not start" >&2; exit 1; }
eval "$(dbus-launch --sh-syntax 2>/dev/null)" || {
    dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$work/address" 5>"$work/pid"
    export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/address") DBUS_SESSION_BUS_PID=$(cat "$work/pid")
}

: >"$work/first" >"$work/later"
for round in $(seq "$rounds"); do
    home="$work/home-$round"
    mkdir -p "$home/.config"
    printf '[General]\nonboardingDone=true\nagentOn=true\nshowInDock=false\n' >"$home/.config/studio.marblequiver.pelimor.conf"
    before=$(wc -l <"$work/tray.log")
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" "$app" >"$work/app.log" 2>&1 &
    pid=$!
    icon=""
    for _ in $(seq 200); do
        icon=$(tail -n +"$((before + 1))" "$work/tray.log" | awk '$1 == "dock" {print $2; exit}')
        [[ -n "$icon" ]] && break
        sleep 0.05
    done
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
