#!/usr/bin/env bash
# Resident memory of `pelimor` idle for 60 s under Xvfb, beside the floor: a bare Qt Widgets program
# with one tray icon (bench/TrayFloorMain.cpp). Each runs with a fresh home and a private session bus.
#   bench/app-memory.sh BUILD_DIR [SECONDS]
# PELIMOR_APP and TRAY_FLOOR name the two programs when they are not in BUILD_DIR.
set -euo pipefail
build=${1:?build folder}
idle=${2:-60}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# Xvfb picks a free display and writes its number into the pipe once it accepts clients.
mkfifo "$work/displayfd"
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
read -r -t 30 number <&3
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
eval "$(dbus-launch --sh-syntax 2>/dev/null)" || {
    dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$work/address" 5>"$work/pid"
    export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/address")
}

rss() { # program args...: starts it in a fresh home, waits, prints VmRSS in kB
    local home="$work/home-$RANDOM"
    mkdir -p "$home"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep "$idle"
    awk '/VmRSS/ {print $2}' "/proc/$pid/status"
    kill "$pid"; wait "$pid" 2>/dev/null || true
}

app=$(rss "${PELIMOR_APP:-$build/Pelimor/pelimor}")
floor=$(rss "${TRAY_FLOOR:-$build/bench/tray-floor}")
echo "pelimor: ${app} kB  floor: ${floor} kB  ratio: $(awk -v a="$app" -v f="$floor" 'BEGIN {printf "%.2f", a / f}')"
