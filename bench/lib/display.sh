# shellcheck shell=bash
# Sourced by the bench scripts that run programs on a private X display: the temporary folder, Xvfb,
# the system tray (bench/TrayHostMain.cpp), a private session bus, fresh homes, and the teardown of all
# of it on exit. Each function takes the calling script's name first, for its messages.

# A temporary folder in $work, removed on exit with every background job and the session bus started
# here.
display_begin() {
    work=$(mktemp -d)
    trap display_end EXIT
}

display_end() {
    local running
    running=$(jobs -p)
    # shellcheck disable=SC2086
    [[ -z "$running" ]] || kill $running 2>/dev/null || true
    [[ -z "${display_bus_pid:-}" ]] || kill "$display_bus_pid" 2>/dev/null || true
    rm -rf "$work"
}

# display_xvfb NAME SCREEN [XVFB OPTIONS...]: starts Xvfb with a screen of SCREEN (e.g. 1280x1400x24)
# and sets $number to its display number once it accepts clients. It runs on the display BENCH_DISPLAY
# names (a number) when set, so a shared machine's other X servers stay out of it; otherwise it picks a
# free one.
display_xvfb() {
    local name=$1 screen=$2
    shift 2
    mkfifo "$work/displayfd"
    exec 3<>"$work/displayfd"
    Xvfb ${BENCH_DISPLAY:+":$BENCH_DISPLAY"} -displayfd 3 "$@" -screen 0 "$screen" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    read -r -t 30 number <&3 || { echo "$name: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
}

# display_tray NAME HOST: points Qt at the display, starts the tray program HOST with its log in
# $work/tray.log, waits for it to be ready, and starts a private session bus.
display_tray() {
    local name=$1 host=$2
    export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
    "$host" >"$work/tray.log" 2>&1 &
    for _ in $(seq 100); do
        grep -q '^ready' "$work/tray.log" && break
        sleep 0.1
    done
    grep -q '^ready' "$work/tray.log" || { echo "$name: the tray did not start: $(cat "$work/tray.log")" >&2; exit 1; }
    if eval "$(dbus-launch --sh-syntax 2>/dev/null)"; then
        display_bus_pid=${DBUS_SESSION_BUS_PID:-}
    else
        dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$work/address" 5>"$work/pid"
        display_bus_pid=$(cat "$work/pid")
        DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/address")
        export DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID=$display_bus_pid
    fi
}

# display_pelimor_home HOME: a fresh home as the welcome screen leaves it (Agent mode on), out of the
# taskbar, so `pelimor` shows its tray icon and no window at launch.
display_pelimor_home() {
    mkdir -p "$1/.config"
    printf '[General]\nonboardingDone=true\nagentOn=true\nshowInDock=false\n' >"$1/.config/studio.marblequiver.pelimor.conf"
}

# display_in_home HOME PROGRAM [ARGS...]: becomes PROGRAM with HOME and its XDG folders under it. Run
# it in the background (`display_in_home ... &`), so that $! is the program's own process.
display_in_home() {
    local home=$1
    shift
    mkdir -p "$home/.config"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" exec "$@"
}

# display_docked_icon SINCE: the window of the first icon docked in the tray after line SINCE of its
# log, waiting up to 10 s; nothing if none docked.
display_docked_icon() {
    local since=$1 icon=""
    for _ in $(seq 200); do
        icon=$(tail -n +"$((since + 1))" "$work/tray.log" | awk '$1 == "dock" {print $2; exit}')
        [[ -n "$icon" ]] && break
        sleep 0.05
    done
    echo "$icon"
}
