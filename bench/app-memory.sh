#!/usr/bin/env bash
# Resident memory of `pelimor` showing its tray icon, idle for 60 s under Xvfb, beside the floor: a
# bare Qt Widgets program with one tray icon (bench/TrayFloorMain.cpp). The ratio is of resident
# memory (VmRSS), every page the process holds, shared libraries' included: each program runs alone
# here, so that is all it costs. The proportional figure (Pss, shared pages divided among the processes
# mapping them) and the private one are printed beside it; on a machine where other Qt programs run
# they fall with the neighbours, so they do not compare from run to run.
#   bench/app-memory.sh BUILD_DIR [SECONDS] [RUNS]
# PELIMOR_APP, TRAY_FLOOR and TRAY_HOST name the programs when they are not in BUILD_DIR.
#
# With BENCH_PROCESSES=N, `pelimor` also meets a crowd: after its idle time N sleeping processes start
# (a build's or a test run's worth), stay CROWD_SECONDS (default 30, a few of its 8-second process
# scans), and end; it is read at the crowd's height and again AFTER_SECONDS (default 40) after the
# crowd ended, and that last reading is the one compared with the floor.
#
# The Xvfb has a system tray (bench/TrayHostMain.cpp), so each program docks a real icon there; a run
# in which a program did not dock is refused, since it would measure something else. `pelimor` runs
# as a user who has finished the welcome screen (which turns Agent mode on) and keeps it out of the
# taskbar, so at launch it shows its tray icon and no window; a run in which it shows any other window is refused as well. Each
# program gets a fresh home and the same private session bus, which has no StatusNotifierItem watcher:
# the icons go through the X tray.
set -euo pipefail
build=${1:?build folder}
idle=${2:-60}
runs=${3:-3}
app=${PELIMOR_APP:-$build/Pelimor/pelimor}
floor=${TRAY_FLOOR:-$build/bench/tray-floor}
host=${TRAY_HOST:-$build/bench/tray-host}
# shellcheck source=lib/display.sh
source "$(dirname "$0")/lib/display.sh"
display_begin
display_xvfb app-memory 1280x800x24
display_tray app-memory "$host"

# kB of field $2 in /proc/$1/status.
field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }
# kB of field $2 in /proc/$1/smaps_rollup (Pss, Private_Clean, Private_Dirty, ...).
rollup() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/smaps_rollup"; }

crowd=${BENCH_PROCESSES:-0}
crowd_hold=${CROWD_SECONDS:-30}
crowd_after=${AFTER_SECONDS:-40}
crowd_group=""

# Starts $crowd sleeping processes (perl forks, which start far faster than a shell's) in a process
# group of their own, and waits until all run.
crowd_start() {
    setsid perl -e 'for (1 .. $ARGV[0]) { my $p = fork; die "fork: $!" unless defined $p;
                    if (!$p) { sleep 1000000; exit } } print "ready\n"; STDOUT->flush; sleep 1000000' \
        "$crowd" >"$work/crowd.log" 2>&1 &
    crowd_group=$!
    echo "$crowd_group" >"$work/crowd.group"
    for _ in $(seq 3000); do
        grep -q '^ready' "$work/crowd.log" && return
        sleep 0.1
    done
    echo "app-memory: the crowd did not start: $(cat "$work/crowd.log")" >&2
    crowd_end
    exit 1
}

# Ends the crowd, if one runs. The measuring runs in a subshell, so the group is also kept in a file
# for the script's own exit, however it ends.
crowd_end() {
    local group=${crowd_group:-$(cat "$work/crowd.group" 2>/dev/null || true)}
    [[ -z "$group" ]] && return
    kill -KILL -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    crowd_group=""
    rm -f "$work/crowd.group"
}
trap 'crowd_end; display_end' EXIT
trap 'exit 1' INT TERM

measure() { # name program: prints "VmRSS RssAnon RssFile Pss Private" in kB after the idle time
    # (pelimor with a crowd: after the crowd ended, then the resident kB before the crowd and at its height)
    local name=$1 program=$2 home="$work/home-$RANDOM"
    if [[ "$name" == pelimor ]]; then
        display_pelimor_home "$home"
    fi
    local before
    before=$(wc -l <"$work/tray.log")
    display_in_home "$home" "$program" >"$work/$name.log" 2>&1 &
    local pid=$!
    sleep "$idle"
    kill -0 "$pid" 2>/dev/null || { echo "app-memory: $name exited early: $(tail -3 "$work/$name.log")" >&2; exit 1; }
    local crowded=""
    if [[ "$name" == pelimor && "$crowd" -gt 0 ]]; then
        local quiet
        quiet=$(field "$pid" VmRSS)
        crowd_start
        sleep "$crowd_hold"
        crowded="$quiet $(field "$pid" VmRSS) $(ls -d /proc/[0-9]* 2>/dev/null | wc -l)"
        crowd_end
        sleep "$crowd_after"
    fi
    local figures
    figures="$(field "$pid" VmRSS) $(field "$pid" RssAnon) $(field "$pid" RssFile) $(rollup "$pid" Pss)"
    figures+=" $(($(rollup "$pid" Private_Clean) + $(rollup "$pid" Private_Dirty)))"
    [[ -n "${SMAPS_DIR:-}" ]] && cp "/proc/$pid/smaps" "$SMAPS_DIR/$name-smaps-$RANDOM"
    kill "$pid"
    wait "$pid" 2>/dev/null || true

    # What the tray saw while this program ran: its icon docking, and any other window it showed.
    local seen docked others
    seen=$(tail -n +"$((before + 1))" "$work/tray.log")
    docked=$(awk '$1 == "dock" {print $2}' <<<"$seen")
    [[ -n "$docked" ]] || { echo "app-memory: $name docked no tray icon" >&2; exit 1; }
    others=$(awk 'NR == FNR {d[$1] = 1; next} $1 == "map" && !($2 in d)' <(echo "$docked") <(echo "$seen"))
    [[ -z "$others" ]] || { echo "app-memory: $name showed a window besides its tray icon: $others" >&2; exit 1; }
    echo "$figures $crowded"
}

ratio() { awk -v a="$1" -v f="$2" 'BEGIN {printf "%.2f", a / f}'; }
apps=() floors=()
for run in $(seq "$runs"); do
    # Assigned first, so that a refused run stops the script.
    # The pair's order alternates from run to run, so that a drift of the machine hits both alike.
    for name in $( ((run % 2)) && echo pelimor floor || echo floor pelimor); do
        if [[ "$name" == pelimor ]]; then
            out=$(measure pelimor "$app")
            read -r a a_anon a_file a_pss a_private a_quiet a_crowded a_processes <<<"$out"
        else
            out=$(measure floor "$floor")
            read -r f f_anon f_file f_pss f_private <<<"$out"
        fi
    done
    apps+=("$a") floors+=("$f")
    # The scanner keeps a little for every process on the machine, and the load says how busy it was.
    echo "run $run: pelimor ${a} kB (anon ${a_anon}, file ${a_file}; pss ${a_pss}, private ${a_private})" \
        " floor ${f} kB (anon ${f_anon}, file ${f_file}; pss ${f_pss}, private ${f_private})  ratio $(ratio "$a" "$f")" \
        " processes $(ls -d /proc/[0-9]* 2>/dev/null | wc -l)  load $(cut -d' ' -f1 /proc/loadavg)"
    if [[ "$crowd" -gt 0 ]]; then
        echo "       pelimor before the crowd ${a_quiet} kB, among ${a_processes} processes ${a_crowded} kB," \
            "${crowd_after} s after they ended ${a} kB"
    fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
app_median=$(median "${apps[@]}")
floor_median=$(median "${floors[@]}")
echo "median of $runs: pelimor ${app_median} kB  floor ${floor_median} kB  ratio $(ratio "$app_median" "$floor_median")"
