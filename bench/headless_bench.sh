#!/usr/bin/env bash
# CPU per camera with and without a display: four test cameras at 640x480
# and 30 frames per second, detection on (DETECT=1), run headless and then
# windowed (all windows open and tiled, under Xvfb) for the same time. The
# program's own CPU time is counted from 5 s after the start to the end;
# the X server's is not.
#   bench/headless_bench.sh [build/src/app/ombrel] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
SECONDS_TO_RUN=${2:-30}
WORK=$(mktemp -d /tmp/ombrel-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
CAMERAS=4
TICKS=$(getconf CLK_TCK)

settings() {
    {
        printf '[STARTUP]\r\nOPEN_VIDEO=1\r\nMAX_VIDEO=1\r\nMAX_MAIN=1\r\n'
        printf '[MOTION_HANDLE]\r\nSAVE_PIC=0\r\nSAVE_AVI=0\r\nPLAY_SOUND=0\r\n'
        for n in $(seq $CAMERAS); do
            printf '[Test camera   NO.%d]\r\nIMAGE_WIDTH=640\r\nIMAGE_HEIGHT=480\r\n' "$n"
            printf 'FRAME_RATE=30\r\nDETECT=1\r\n'
        done
    } >"$1/ombrel.ini"
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure PID: CPU seconds of PID from 5 s in to the end of the run.
measure() {
    sleep 5
    local start end
    start=$(cpu_ticks "$1")
    sleep $((SECONDS_TO_RUN - 5))
    end=$(cpu_ticks "$1")
    echo "scale=3; ($end - $start) / $TICKS" | bc
}

# per_camera CPU_SECONDS: percent of one core per camera.
per_camera() { echo "scale=2; 100 * $1 / ($SECONDS_TO_RUN - 5) / $CAMERAS" | bc; }

mkdir -p "$WORK/headless" "$WORK/windowed"
settings "$WORK/headless"
settings "$WORK/windowed"

env -u DISPLAY "$PROGRAM" --headless --home "$WORK/headless" --test-cameras $CAMERAS \
    --status-seconds $((SECONDS_TO_RUN - 1)) >"$WORK/headless.txt" &
pid=$!
headless=$(measure $pid)
kill -TERM $pid
wait $pid

xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash -c '
    "$1" --home "$2" --test-cameras "$3" >/dev/null &
    echo $! >"$4"
    wait $!' _ "$PROGRAM" "$WORK/windowed" $CAMERAS "$WORK/windowed.pid" &
runner=$!
until [ -s "$WORK/windowed.pid" ]; do sleep 0.1; done
pid=$(cat "$WORK/windowed.pid")
windowed=$(measure "$pid")
kill -TERM "$pid"
wait $runner || true
[ -n "$windowed" ] || windowed=0

grep "frames per second" "$WORK/headless.txt" || true
printf 'headless: %s s CPU, %s%% of a core per camera\n' "$headless" "$(per_camera "$headless")"
printf 'windowed: %s s CPU, %s%% of a core per camera\n' "$windowed" "$(per_camera "$windowed")"
[ "$windowed" != 0 ] && printf 'headless / windowed: %s\n' "$(echo "scale=2; $headless / $windowed" | bc)"
grep -c "Motion detection of camera .* resumed" "$WORK/headless/log.txt" "$WORK/windowed/log.txt" || true
