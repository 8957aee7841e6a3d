#!/usr/bin/env bash
# Wall time and peak memory of one whole hook-tool run ("pelimor-hook gemini SessionStart" with a
# 2 KB payload on standard input) against a running listener, beside the floor of starting any
# process (/bin/true) and the request a user would write by hand (curl), all in the same run.
#
# Builds nothing: it takes the Release tree as it stands (build-release, or $PELIMOR_RELEASE_BUILD):
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELIMOR_TESTS=OFF
#   cmake --build build-release
# Needs curl and GNU time (scripts/install-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${PELIMOR_RELEASE_BUILD:-$root/build-release}"
tool="$build/libexec/pelimor/pelimor-hook"
listener="$build/bench/HookListener"
feed="$build/bench/run-with-input"
runs="${RUNS:-1000}"
for program in "$tool" "$listener" "$feed"; do
    [[ -x "$program" ]] || { echo "hook-tool.sh: $program is missing; build the Release tree first" >&2; exit 1; }
done

work=$(mktemp -d)
listenerPID=""
cleanup() {
    [[ -n "$listenerPID" ]] && kill "$listenerPID" 2>/dev/null && wait "$listenerPID" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_DATA_HOME="$work/data"
"$listener" "$XDG_DATA_HOME/Pelimor/hook-token" >"$work/port" &
listenerPID=$!
for _ in $(seq 100); do
    [[ -s "$work/port" ]] && break
    sleep 0.05
done
port=$(cat "$work/port")
[[ -n "$port" ]] || { echo "hook-tool.sh: the listener did not start" >&2; exit 1; }
export PELIMOR_HOOK_PORT="$port"
token=$(cat "$XDG_DATA_HOME/Pelimor/hook-token")

# A 2048-byte payload of the shape agents send.
payload="$work/payload.json"
head='{"session_id":"0b7c2f0e-bench","transcript_path":"/home/user/.gemini/tmp/chats/session.json","cwd":"/home/user/src/project","hook_event_name":"SessionStart","source":"startup","padding":"'
tail='"}'
fill=$((2048 - ${#head} - ${#tail}))
{ printf '%s' "$head"; head -c "$fill" /dev/zero | tr '\0' 'x'; printf '%s' "$tail"; } >"$payload"

curlPath=$(command -v curl)
# The three commands run in turn, round after round (the order rotating), rather than each as one
# block: on a shared machine the load drifts, and a block taken in a quiet minute would compare with
# one taken in a busy one. Each run goes directly (no shell) through run-with-input, which puts the
# payload on standard input and then becomes the command: the same small start-up is added to all
# three. Wall time and the child's CPU time (user plus system, from wait4) are kept for every run;
# CPU time holds still when the load makes wall time swing.
python3 - "$work/times.json" "$runs" "$feed" "$payload" "$tool" "$curlPath" "$token" "$port" <<'PY'
import json, os, sys, time
out, runs, feed, payload, tool, curl, token, port = sys.argv[1:]
runs = int(runs)
commands = {
    "/bin/true": [feed, payload, "/bin/true"],
    "pelimor-hook": [feed, payload, tool, "gemini", "SessionStart"],
    "curl": [feed, payload, curl, "-s", "-m", "1.5", "-X", "POST", "-H", f"X-Pelimor-Token: {token}",
             "--data-binary", "@-", f"http://127.0.0.1:{port}/hook/gemini"],
}
names = list(commands)
devnull = os.open(os.devnull, os.O_WRONLY)
def run(argv):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"hook-tool.sh: {argv[2]} failed")
    return wall, usage.ru_utime + usage.ru_stime
times = {name: {"wall": [], "cpu": []} for name in names}
for round in range(50 + runs):  # the first 50 rounds warm up
    for i in range(len(names)):
        name = names[(round + i) % len(names)]
        wall, cpu = run(commands[name])
        if round >= 50:
            times[name]["wall"].append(wall)
            times[name]["cpu"].append(cpu)
json.dump(times, open(out, "w"))
PY

peakRSS() { # the median of 21 runs of the command given, in KiB; GNU time's line comes last
    for _ in $(seq 21); do
        /usr/bin/time -f %M "$@" <"$payload" 2>&1 >/dev/null | tail -1
    done | sort -n | sed -n 11p
}
rssTrue=$(peakRSS /bin/true)
rssHook=$(peakRSS "$tool" gemini SessionStart)
rssCurl=$(peakRSS curl -s -m 1.5 -X POST -H "X-Pelimor-Token: $token" --data-binary @- "http://127.0.0.1:$port/hook/gemini")

python3 - "$work/times.json" "$rssTrue" "$rssHook" "$rssCurl" <<'PY'
import json, statistics, sys
times = json.load(open(sys.argv[1]))
names = ("/bin/true", "pelimor-hook", "curl")
rss = dict(zip(names, sys.argv[2:5]))
ms = lambda values: [v * 1000 for v in values]
print()
print("| command | wall min / median / max | CPU median | peak RSS |")
print("|---|---|---|---|")
median = {}
for name in names:
    wall = ms(times[name]["wall"])
    median[name] = statistics.median(wall)
    cpu = statistics.median(ms(times[name]["cpu"]))
    print(f"| {name} | {min(wall):.2f} / {median[name]:.2f} / {max(wall):.2f} ms | {cpu:.2f} ms | "
          f"{int(rss[name]) / 1024:.1f} MiB |")
# Each run of the tool against the neighbouring runs of the others in the same round.
paired = lambda a, b: statistics.median(x / y for x, y in zip(times[a]["wall"], times[b]["wall"]))
print()
print(f"pelimor-hook / true: {median['pelimor-hook'] / median['/bin/true']:.2f}x of the medians, "
      f"{paired('pelimor-hook', '/bin/true'):.2f}x round by round (goal at most 2x); "
      f"pelimor-hook / curl: {median['pelimor-hook'] / median['curl']:.2f}x, "
      f"{paired('pelimor-hook', 'curl'):.2f}x (goal at most 0.33x)")
PY
