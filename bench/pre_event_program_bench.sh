#!/usr/bin/env bash
# What the seconds before an event cost the whole program: one camera at
# 1280x720 and 15 frames per second, detection on, a calm scene, run
# headless with PRE_SECONDS=0 and with PRE_SECONDS=5 side by side (a clip
# is ticked in both, so that the ring is kept in the second). CPU from
# /proc/<pid>/stat from WARMUP_S in to the end, resident memory at the end;
# repeated ROUNDS times, as the machine may be shared. The camera is the
# test camera showing that labelled scene, or with "h264" a network camera:
# an RTSP server on 127.0.0.1 sending each program a calm H.264 clip (a
# still picture with a sensor's noise) encoded before the run.
#   bench/pre_event_program_bench.sh [build/src/app/ombrel] [seconds] [rounds] [scene|h264]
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

CAMERA_OPTIONS=(--test-cameras 1)
if [ "$SCENE" = h264 ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0x8c8478:size=1280x720:rate=15" \
        -vf "noise=alls=6:allf=t" -t 10 -c:v libx264 -preset veryfast -bf 0 -g 15 \
        -pix_fmt yuv420p "$WORK/calm.mp4"
    ffmpeg -nostdin -v error -y -stream_loop $(((SECONDS_TO_RUN + WARMUP_S + 20) / 10)) \
        -i "$WORK/calm.mp4" -c copy "$WORK/long.mp4"
    PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    /usr/bin/python3 tests/capture/netcam/rtsp_server.py "$PORT" --file "$WORK/long.mp4" \
        >"$WORK/server.txt" 2>&1 &
    SERVER=$!
    trap 'kill $SERVER 2>/dev/null || true; cleanup' EXIT
    CAMERA_OPTIONS=()
    sleep 2
fi

settings() { # folder pre_seconds
    mkdir -p "$1/clips"
    {
        printf '[MOTION_HANDLE]\r\nSAVE_PIC=0\r\nSAVE_AVI=1\r\nPLAY_SOUND=0\r\nPRE_SECONDS=%d\r\n' "$2"
        printf '[DIRECTORY]\r\nAVI=%s\r\nPIC=%s\r\n' "$1/clips" "$1/clips"
        if [ "$SCENE" = h264 ]; then
            printf '[NETWORK_CAMERAS]\r\ncalm=rtsp://127.0.0.1:%d/cam\r\n' "$PORT"
            printf '[calm   NO.1]\r\nDETECT=1\r\n'
        else
            printf '[Test camera   NO.1]\r\nIMAGE_WIDTH=1280\r\nIMAGE_HEIGHT=720\r\n'
            printf 'FRAME_RATE=15\r\nDETECT=1\r\nTEST_SCENE=%s\r\n' "$SCENE"
        fi
    } >"$1/ombrel.ini"
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
resident_kB() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

for round in $(seq "$ROUNDS"); do
    PIDS=()
    for pre in 0 5; do
        home="$WORK/r$round-pre$pre"
        settings "$home" "$pre"
        env -u DISPLAY "$PROGRAM" --headless --home "$home" "${CAMERA_OPTIONS[@]}" \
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
