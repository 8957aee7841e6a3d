#!/usr/bin/env bash
# Wall time and peak memory of one whole hook-tool run ("pelimor-hook gemini SessionStart" with a
# 2 KB payload on standard input) against a running listener, beside the floor of starting any
# process (/bin/true) and the request a user would write by hand (curl), all in the same run.
#
# Builds nothing: it takes the Release tree as it stands (build-release, or $PELIMOR_RELEASE_BUILD):
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELIMOR_TESTS=OFF
#   cmake --build build-release
# Needs hyperfine, curl and GNU time (scripts/install-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${PELIMOR_RELEASE_BUILD:-$root/build-release}"
tool="$build/hook-tool/pelimor-hook"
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
# Each command runs directly (no shell) through run-with-input, which puts the payload on standard
# input and then becomes the command: the same small start-up is added to all three.
hyperfine -N --warmup 50 --runs "$runs" --style basic --export-json "$work/times.json" \
    -n /bin/true "$feed $payload /bin/true" \
    -n pelimor-hook "$feed $payload $tool gemini SessionStart" \
    -n curl "$feed $payload $curlPath -s -m 1.5 -X POST -H 'X-Pelimor-Token: $token' --data-binary @- http://127.0.0.1:$port/hook/gemini"

peakRSS() { # the median of 21 runs of the command given, in KiB; GNU time's line comes last
    for _ in $(seq 21); do
        /usr/bin/time -f %M "$@" <"$payload" 2>&1 >/dev/null | tail -1
    done | sort -n | sed -n 11p
}
rssTrue=$(peakRSS /bin/true)
rssHook=$(peakRSS "$tool" gemini SessionStart)
rssCurl=$(peakRSS curl -s -m 1.5 -X POST -H "X-Pelimor-Token: $token" --data-binary @- "http://127.0.0.1:$port/hook/gemini")

python3 - "$work/times.json" "$rssTrue" "$rssHook" "$rssCurl" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
median = {name: results[name]["median"] * 1000 for name in ("/bin/true", "pelimor-hook", "curl")}
rss = dict(zip(("/bin/true", "pelimor-hook", "curl"), sys.argv[2:5]))
print()
print("| command | median wall time | peak RSS |")
print("|---|---|---|")
for name in median:
    print(f"| {name} | {median[name]:.2f} ms | {int(rss[name]) / 1024:.1f} MiB |")
print()
print(f"pelimor-hook / true: {median['pelimor-hook'] / median['/bin/true']:.2f}x (goal at most 2x); "
      f"pelimor-hook / curl: {median['pelimor-hook'] / median['curl']:.2f}x (goal at most 0.33x)")
PY
