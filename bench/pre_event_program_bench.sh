#!/usr/bin/env bash
# What the seconds before an event cost the whole program: one test camera
# at 1280x720 and 15 frames per second, detection on, a calm scene, run
# headless with PRE_SECONDS=0 and with PRE_SECONDS=5 side by side (a clip
# is ticked in both, so that the ring is kept in the second). CPU from
# /proc/<pid>/stat from WARMUP_S in to the end, resident memory at the end;
# repeated ROUNDS times, as the machine may be shared.
#   bench/pre_event_program_bench.sh [build/src/app/ombrel] [seconds] [rounds] [scene]
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
SECONDS_TO_RUN=${2:-60}
ROUNDS=${3:-3}
SCENE=${4:-noise-2}
WARMUP_S=5
TICKS=$(getconf CLK_TCK)
WORK=$(mktemp -d /tmp/ombrel-pre-event-bench-XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

settings() { # folder pre_seconds
    mkdir -p "$1/clips"
    {
        printf '[MOTION_HANDLE]\r\nSAVE_PIC=0\r\nSAVE_AVI=1\r\nPLAY_SOUND=0\r\nPRE_SECONDS=%d\r\n' "$2"
        printf '[DIRECTORY]\r\nAVI=%s\r\nPIC=%s\r\n' "$1/clips" "$1/clips"
        printf '[Test camera   NO.1]\r\nIMAGE_WIDTH=1280\r\nIMAGE_HEIGHT=720\r\n'
        printf 'FRAME_RATE=15\r\nDETECT=1\r\nTEST_SCENE=%s\r\n' "$SCENE"
    } >"$1/ombrel.ini"
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
resident_kB() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

for round in $(seq "$ROUNDS"); do
    PIDS=()
    for pre in 0 5; do
        home="$WORK/r$round-pre$pre"
        settings "$home" "$pre"
        env -u DISPLAY "$PROGRAM" --headless --home "$home" --test-cameras 1 \
            --status-seconds $((SECONDS_TO_RUN + WARMUP_S + 10)) >"$home/out.txt" 2>&1 &
        PIDS+=($!)
    done
    sleep $WARMUP_S
    start=()
    for pid in "${PIDS[@]}"; do start+=("$(cpu_ticks "$pid")"); done
    sleep "$SECONDS_TO_RUN"
    i=0
    for pre in 0 5; do
        pid=${PIDS[$i]}
        end=$(cpu_ticks "$pid")
        rss=$(resident_kB "$pid")
        pct=$(echo "scale=2; 100 * ($end - ${start[$i]}) / $TICKS / $SECONDS_TO_RUN" | bc)
        clips=$(find "$WORK/r$round-pre$pre/clips" -name '*.avi' | wc -l)
        printf 'round %d  PRE_SECONDS=%d  %6s %% of a core  %6.1f MB resident  %d clips\n' \
            "$round" "$pre" "$pct" "$(echo "scale=1; $rss / 1024" | bc)" "$clips"
        i=$((i + 1))
    done
    for pid in "${PIDS[@]}"; do
        kill -TERM "$pid"
        wait "$pid" || true
    done
done
