#!/usr/bin/env bash
# One network camera at 1280x720 and 30 frames per second, shown in its
# window (the real program on a private Xvfb, idle detector) or not shown
# (headless), next to `ffmpeg -i URL -f null -` decoding the same stream from
# the same server at the same time. Prints the CPU seconds of each over the
# same interval and their ratio, for an MJPEG (HTTP) and an H.264 (RTSP,
# pre-encoded) stream. A process that ends before its measure is over is
# reported with its last lines, and the bench then ends with status 1.
#   bench/netcam_window_bench.sh [build/src/app/ombrel] [seconds]
# BENCH_MODES="window" (or "headless") runs only those measures.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
MEASURE_S=${2:-20}
WARMUP_S=8
TICKS=$(getconf CLK_TCK)
WORK=$(mktemp -d /tmp/ombrel-window-bench-XXXXXX)
PIDS=()    # the display and the servers
CLIENTS=() # ours and ffmpeg while a measure runs
FAILED=0
# The clients end before the display: ours, left without its X server,
# would end on its own, and its end would count as a failed measure.
cleanup() {
    for pid in "${CLIENTS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${CLIENTS[@]}"; do wait "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Nothing once the process has ended.
cpu_ticks() { awk '$3 != "Z" { print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || true; }

mkfifo "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
read -r display <"$WORK/display"

ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libx264 \
    -preset veryfast -bf 0 -g 30 -pix_fmt yuv420p "$WORK/clip.mp4"
ffmpeg -nostdin -v error -y -stream_loop 12 -i "$WORK/clip.mp4" -c copy "$WORK/long.mp4"

# url mode: runs ours (window or headless) and ffmpeg together, prints one line.
measure() {
    local kind=$1 url=$2 mode=$3
    local home="$WORK/home-$kind-$mode"
    mkdir -p "$home"
    # Detection on, its alarm actions off: the test picture moves all the time.
    printf '[NETWORK_CAMERAS]\r\nbench=%s\r\n[STARTUP]\r\nOPEN_VIDEO=1\r\n[bench   NO.1]\r\nDETECT=1\r\n' \
        "$url" >"$home/ombrel.ini"
    printf '[MOTION_HANDLE]\r\nSAVE_PIC=0\r\nSAVE_AVI=0\r\nPLAY_SOUND=0\r\n' >>"$home/ombrel.ini"
    if [ "$mode" = window ]; then
        DISPLAY=":$display" "$PROGRAM" --home "$home" >"$home/out.txt" 2>&1 &
    else
        "$PROGRAM" --headless --home "$home" >"$home/out.txt" 2>&1 &
    fi
    local ours=$!
    ffmpeg -nostdin -v error -i "$url" -f null - >"$home/ffmpeg.txt" 2>&1 &
    local theirs=$!
    CLIENTS=("$ours" "$theirs")
    sleep "$WARMUP_S"
    local o0 t0 o1 t1
    o0=$(cpu_ticks "$ours"); t0=$(cpu_ticks "$theirs")
    sleep "$MEASURE_S"
    o1=$(cpu_ticks "$ours"); t1=$(cpu_ticks "$theirs")
    kill -TERM "$ours" "$theirs" 2>/dev/null || true
    local ours_status=0 theirs_status=0
    wait "$ours" 2>/dev/null || ours_status=$?
    wait "$theirs" 2>/dev/null || theirs_status=$?
    CLIENTS=()
    if [ -z "$o0" ] || [ -z "$o1" ] || [ -z "$t0" ] || [ -z "$t1" ]; then
        # Its folder goes with the bench: what they said is shown here.
        printf '%-6s %-8s ended early: ours status %d, ffmpeg status %d\n' "$kind" "$mode" \
            "$ours_status" "$theirs_status"
        tail -n 5 "$home/out.txt" "$home/ffmpeg.txt" "$WORK/rtsp.txt" | sed 's/^/    /'
        FAILED=1
        return
    fi
    awk -v k="$kind" -v m="$mode" -v o=$((o1 - o0)) -v t=$((t1 - t0)) -v hz="$TICKS" -v s="$MEASURE_S" \
        'BEGIN { printf "%-6s %-8s ours %.2f s CPU, ffmpeg %.2f s CPU over %d s: %.2fx\n", k, m, o / hz, t / hz, s, (t ? o / t : 0) }'
}

port=$(free_port)
/usr/bin/python3 bench/mjpeg_server.py "$port" 1280x720 30 >/dev/null 2>&1 &
PIDS+=($!)
rtsp=$(free_port)
/usr/bin/python3 tests/capture/netcam/rtsp_server.py "$rtsp" --file "$WORK/long.mp4" >"$WORK/rtsp.txt" 2>&1 &
PIDS+=($!)
until grep -q ready "$WORK/rtsp.txt"; do sleep 0.1; done
sleep 1
for mode in ${BENCH_MODES:-headless window}; do
    measure mjpeg "http://127.0.0.1:$port/" "$mode"
    measure h264 "rtsp://127.0.0.1:$rtsp/cam" "$mode"
done
exit $FAILED
