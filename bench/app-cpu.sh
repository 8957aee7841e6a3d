#!/usr/bin/env bash
# CPU time of the real `pelimor` docked in a tray on Xvfb, idle and with 20 hook events a second,
# beside the floor: the bare tray program (bench/TrayFloorMain.cpp) docked the same way with a
# 2-second timer that does nothing, the application's evaluation rhythm. The phases alternate within
# each round (floor, idle, busy), so they see the same load. A mock logind on a private bus stands in
# for the system's, as in bench/controller-cost.sh.
#   bench/app-cpu.sh BUILD_DIR [SECONDS] [ROUNDS]
# CPU time is the sum over the program's threads of the kernel's run time (/proc/PID/task/*/schedstat,
# in nanoseconds), taken after a 5-s settling time and again SECONDS later. Beside the percentages it
# prints CPU time per 2-second pass (idle) and per hook event (busy minus idle, over the events
# sent), which hold still when the machine's load makes percentages drift. BENCH_DISPLAY names the
# display number to use. Builds nothing: build pelimor, tray-floor, tray-host and ControllerCost first
# (ControllerCost's client posts the events; its own CPU is not counted).
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
rounds=${3:-5}
export APP=${PELIMOR_APP:-$build/Pelimor/pelimor} FLOOR=$build/bench/tray-floor HOST=$build/bench/tray-host \
    CLIENT=$build/bench/ControllerCost SECONDS_EACH=$seconds ROUNDS=$rounds
echo "nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec dbus-run-session -- bash -c '
set -euo pipefail
export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
work=$(mktemp -d)
trap "kill \$(jobs -p) 2>/dev/null || true; rm -rf $work" EXIT
/usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>&1 &
for _ in $(seq 100); do
    busctl --user status org.freedesktop.login1 >/dev/null 2>&1 && break
    sleep 0.1
done
busctl --user call org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.DBus.Mock \
    AddProperty ssv org.freedesktop.login1.Manager LidClosed b false >/dev/null

mkfifo "$work/displayfd"
exec 3<>"$work/displayfd"
if [[ -n "${BENCH_DISPLAY:-}" ]]; then
    Xvfb ":$BENCH_DISPLAY" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
else
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
fi
read -r -t 30 number <&3
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$HOST" >"$work/tray.log" 2>&1 &
for _ in $(seq 100); do grep -q "^ready" "$work/tray.log" && break; sleep 0.1; done

cpu() { cat /proc/$1/task/*/schedstat 2>/dev/null | awk "{s += \$1} END {printf \"%d\", s}"; }
export PELIMOR_HOOK_PORT=$((47900 + RANDOM % 100))
phase() { # name: prints the CPU nanoseconds over SECONDS_EACH
    local name=$1
    local home="$work/home-$name-$RANDOM"
    mkdir -p "$home/.config"
    printf "[General]\nonboardingDone=true\nagentOn=true\nshowInDock=false\n" >"$home/.config/studio.marblequiver.pelimor.conf"
    local lines
    lines=$(wc -l <"$work/tray.log")
    if [[ $name == floor ]]; then
        HOME="$home" "$FLOOR" --timer 2000 >/dev/null 2>&1 &
    else
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
            XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" "$APP" >"$work/app.log" 2>&1 &
    fi
    local pid=$!
    for _ in $(seq 200); do
        tail -n +"$((lines + 1))" "$work/tray.log" | grep -q "^dock" && break
        sleep 0.05
    done
    tail -n +"$((lines + 1))" "$work/tray.log" | grep -q "^dock" || { echo "app-cpu: $name docked no icon" >&2; exit 1; }
    sleep 5
    local client=""
    if [[ $name == busy ]]; then
        XDG_DATA_HOME="$home/.local/share" "$CLIENT" --client "$SECONDS_EACH" "$PELIMOR_HOOK_PORT" &
        client=$!
    fi
    local before after
    before=$(cpu $pid)
    sleep "$SECONDS_EACH"
    after=$(cpu $pid)
    [[ -n "$client" ]] && wait "$client" 2>/dev/null || true
    kill $pid
    wait $pid 2>/dev/null || true
    echo $((after - before))
}
echo "| round (load) | floor | idle | busy | idle per pass | idle above floor per pass | per hook event |"
echo "|---|---|---|---|---|---|---|"
for round in $(seq "$ROUNDS"); do
    load=$(cut -d" " -f1 /proc/loadavg)
    floor=$(phase floor); idle=$(phase idle); busy=$(phase busy)
    awk -v r="$round" -v l="$load" -v f="$floor" -v i="$idle" -v b="$busy" -v s="$SECONDS_EACH" "BEGIN {
        pct = 100 / (s * 1e9);
        printf \"| %s (%s) | %.3f s, %.3f %% | %.3f s, %.3f %% | %.3f s, %.3f %% | %.0f µs | %.0f µs | %.0f µs |\n\",
            r, l, f / 1e9, f * pct, i / 1e9, i * pct, b / 1e9, b * pct, i / 1e3 / (s / 2), (i - f) / 1e3 / (s / 2),
            (b - i) / 1e3 / (s * 20) }"
done
'
