#!/usr/bin/env bash
# What MQTT costs and how soon an event reaches the broker, with Debian's
# mosquitto on a free loopback port and one headless program with a test
# camera (640x480, 30 frames per second):
#  1. no event (detection off): the CPU time of thread "mqtt" and of the
#     whole program with MQTT on, from 5 s in to the end, and of the whole
#     program with MQTT off, as shares of one core;
#  2. events (the "person-near" scene, detection on): for each event the
#     time from its first motion frame's capture to the arrival at a
#     subscriber of its motion ON, its start message and its picture.
#   bench/mqtt_bench.sh [build/src/app/ombrel] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
SECONDS_TO_RUN=${2:-30}
WORK=$(mktemp -d /tmp/ombrel-mqtt-bench-XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY
TICKS=$(getconf CLK_TCK)
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser root\n' "$PORT" >"$WORK/broker.conf"
/usr/sbin/mosquitto -c "$WORK/broker.conf" >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.5

settings() { # HOME DETECT MQTT_HOST
    mkdir -p "$1"
    printf '%s\r\n' '[Test camera   NO.1]' 'IMAGE_WIDTH=640' 'IMAGE_HEIGHT=480' 'FRAME_RATE=30' \
        "DETECT=$2" '[MOTION_HANDLE]' 'SAVE_PIC=1' 'SAVE_AVI=0' 'PLAY_SOUND=0' 'DURATION=0' \
        '[MQTT]' "HOST=$3" "PORT=$PORT" 'TOPIC=bench/one' >"$1/ombrel.ini"
}
ticks_of() { awk '{ print $14 + $15 }' "$1"; }
# The thread's time on a core in nanoseconds (the scheduler's own count).
ns_of() { awk '{ print $1 }' "$1"; }
mqtt_schedstat() { grep -lx mqtt /proc/"$1"/task/*/comm | sed 's/comm$/schedstat/'; }

# run HOME SCENE: the program for SECONDS_TO_RUN; prints "thread_ns process_ticks".
run() {
    "$PROGRAM" --headless --home "$1" --test-cameras 1 --test-scene "$2" >/dev/null 2>&1 &
    local pid=$!
    PIDS+=($pid)
    sleep 5
    local thread_stat thread0=0 thread1=0 process0 process1
    thread_stat=$(mqtt_schedstat "$pid" || true)
    [ -n "$thread_stat" ] && thread0=$(ns_of "$thread_stat")
    process0=$(ticks_of "/proc/$pid/stat")
    sleep $((SECONDS_TO_RUN - 5))
    [ -n "$thread_stat" ] && thread1=$(ns_of "$thread_stat")
    process1=$(ticks_of "/proc/$pid/stat")
    kill -TERM "$pid"
    wait "$pid" || true
    echo "$((thread1 - thread0)) $((process1 - process0))"
}
share() { echo "scale=3; 100 * $1 / $TICKS / ($SECONDS_TO_RUN - 5)" | bc; }

settings "$WORK/on" 0 127.0.0.1
settings "$WORK/off" 0 ""
read -r thread on < <(run "$WORK/on" person-near)
read -r _ off < <(run "$WORK/off" person-near)
echo "No event, ${SECONDS_TO_RUN} s: thread mqtt" \
    "$(echo "scale=4; 100 * $thread / 1000000000 / ($SECONDS_TO_RUN - 5)" | bc) % of a core" \
    "($((thread / 1000)) us on a core);"
echo "  the program with MQTT on $(share "$on") %, off $(share "$off") %"

settings "$WORK/events" 1 127.0.0.1
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'bench/one/+/motion' -t 'bench/one/+/event' \
    -F '%U %t %p' >"$WORK/seen.txt" 2>/dev/null &
PIDS+=($!)
# Pictures by their length: a JPEG holds line ends.
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'bench/one/+/picture' -F '%U %t %l' \
    >"$WORK/pictures.txt" 2>/dev/null &
PIDS+=($!)
sleep 0.3
run "$WORK/events" person-near >/dev/null
/usr/bin/python3 - "$WORK/seen.txt" "$WORK/pictures.txt" <<'PY'
import datetime, json, sys
lines = []
for name in sys.argv[1:]:
    with open(name) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) == 3:
                lines.append((float(parts[0]), parts[1].rsplit("/", 1)[1], parts[2]))
lines.sort()
# Each event: its capture time, and when its motion ON and start message
# came; a picture (another subscriber, so its order against the others is
# loose) belongs to the last event captured before it arrived.
events, motion_at, pictures = [], None, []
for at, leaf, payload in lines:
    if leaf == "motion" and payload == "ON":
        motion_at = at
    elif leaf == "picture":
        pictures.append(at)
    elif leaf == "event" and '"state": "start"' in payload:
        captured = datetime.datetime.fromisoformat(json.loads(payload)["start"]).timestamp()
        events.append({"captured": captured, "start": at, "motion": motion_at})
        motion_at = None
for at in pictures:
    before = [e for e in events if e["captured"] <= at and "picture" not in e]
    if before:
        max(before, key=lambda e: e["captured"])["picture"] = at
if not events:
    print("no event arrived")
    sys.exit(0)
print(f"{len(events)} events; from the first motion frame's capture to the arrival of")
for what in ("motion", "start", "picture"):
    waits = sorted((e[what] - e["captured"]) * 1000 for e in events if e.get(what))
    if waits:
        print(f"  {what}: median {waits[len(waits) // 2]:.1f} ms, most {waits[-1]:.1f} ms")
PY
