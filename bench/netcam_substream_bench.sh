#!/usr/bin/env bash
# Sixteen network cameras on a small computer: 16 loopback RTSP cameras, each
# with a 1920x1080 30 FPS H.264 main stream and a 640x360 10 FPS small one
# (both encoded once, before the first run, and kept in the build folder),
# all 16 windows tiled and shown on a private Xvfb, detection on all, all
# recording their main stream without re-encoding. Then the same 16 cameras
# without their small streams, for comparison. The program runs on two cores
# (taskset, BENCH_CORES), the servers on others. Reports per run the frames
# processed of those decoded, the packets in the recordings of those offered
# to them, every recording's ffprobe check, our CPU (percent of the two
# cores) and memory, and the servers' CPU apart.
#   bench/netcam_substream_bench.sh [build/src/app/ombrel] [seconds]
# BENCH_MODES="small" (or "main") runs only that one; BENCH_SHOTS=DIR keeps a
# screenshot of each run's screen there.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
SECONDS_TO_RUN=${2:-60}
CAMERAS=16
CORES=${BENCH_CORES:-2,3}
SERVER_CORES=${BENCH_SERVER_CORES:-4-11}
WARMUP_S=30 # opening 16 cameras one after the other
TICKS=$(getconf CLK_TCK)
CLIPS="$(dirname "$PROGRAM")/../../bench/substream-clips"
WORK=$(mktemp -d /tmp/ombrel-substream-bench-XXXXXX)
PIDS=()    # the display and the servers
CLIENTS=() # ours while a run goes
cleanup() {
    for pid in "${CLIENTS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${CLIENTS[@]}"; do wait "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# The clips: 10 s of each stream made once, repeated by stream copy to
# outlast a run. Each client gets its file from the start: a key frame.
mkdir -p "$CLIPS"
LOOPS=$(((SECONDS_TO_RUN + WARMUP_S + 30) / 10))
clip() { # name size fps
    local name=$1 size=$2 fps=$3
    if [ ! -s "$CLIPS/$name-$LOOPS.mp4" ]; then
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=$fps" -t 10 \
            -c:v libx264 -preset veryfast -bf 0 -g "$fps" -pix_fmt yuv420p "$CLIPS/$name.mp4"
        ffmpeg -nostdin -v error -y -stream_loop "$LOOPS" -i "$CLIPS/$name.mp4" -c copy \
            "$CLIPS/$name-$LOOPS.mp4"
    fi
}
clip main 1920x1080 30
clip small 640x360 10

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cpu_ticks() { awk '$3 != "Z" { print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || true; }
camera_name() { printf 'cam%s' "$(printf "\\x$(printf %x $((64 + $1)))")"; }

mkfifo "$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
read -r display <"$WORK/display"

PORTS=()
for n in $(seq $CAMERAS); do
    port=$(free_port)
    taskset -c "$SERVER_CORES" /usr/bin/python3 tests/capture/netcam/rtsp_server.py "$port" \
        --file "$CLIPS/main-$LOOPS.mp4" "$CLIPS/small-$LOOPS.mp4" >"$WORK/server$n.txt" 2>&1 &
    PIDS+=($!)
    PORTS+=("$port")
done
SERVERS=("${PIDS[@]:1}")
for n in $(seq $CAMERAS); do
    until grep -q ready "$WORK/server$n.txt"; do sleep 0.1; done
done
servers_ticks() {
    local sum=0
    for pid in "${SERVERS[@]}"; do sum=$((sum + $(cpu_ticks "$pid"))); done
    echo $sum
}

# mode: small (each camera with its small stream) or main (without).
run() {
    local mode=$1
    local home="$WORK/home-$mode"
    mkdir -p "$home"
    local start stop
    start=$(date -d '-1 minute' '+%Y-%m-%d %H:%M:%S')
    stop=$(date -d '+1 day' '+%Y-%m-%d %H:%M:%S')
    {
        printf '[STARTUP]\r\nMAX_MAIN=1\r\n'
        printf '[CODEC]\r\nDRIVER=Camera stream (no re-encoding)\r\n'
        printf '[MOTION_HANDLE]\r\nSAVE_PIC=0\r\nSAVE_AVI=0\r\nPLAY_SOUND=0\r\n'
        printf '[NETWORK_CAMERAS]\r\n'
        for n in $(seq $CAMERAS); do
            printf '%s=rtsp://127.0.0.1:%d/cam\r\n' "$(camera_name "$n")" "${PORTS[$((n - 1))]}"
        done
        if [ "$mode" = small ]; then
            printf '[NETWORK_CAMERA_SMALL_STREAMS]\r\n'
            for n in $(seq $CAMERAS); do
                printf '%s=rtsp://127.0.0.1:%d/small\r\n' "$(camera_name "$n")" \
                    "${PORTS[$((n - 1))]}"
            done
        fi
        # A schedule whose start has passed records from the camera's opening.
        for n in $(seq $CAMERAS); do
            printf '[%s   NO.1]\r\nDETECT=1\r\nSTART_MODE=1\r\nSTART=%s\r\nSTOP=%s\r\n' \
                "$(camera_name "$n")" "$start" "$stop"
        done
    } >"$home/ombrel.ini"
    DISPLAY=":$display" taskset -c "$CORES" "$PROGRAM" --home "$home" --open-all --stats \
        >"$home/out.txt" 2>&1 &
    local ours=$!
    CLIENTS=("$ours")
    sleep "$WARMUP_S"
    local o0 s0 o1 s1 rss hwm
    o0=$(cpu_ticks "$ours")
    s0=$(servers_ticks)
    sleep "$SECONDS_TO_RUN"
    o1=$(cpu_ticks "$ours")
    s1=$(servers_ticks)
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$ours/status")
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$ours/status")
    # The screen as it was, for a look (BENCH_SHOTS: a folder to keep it in).
    if [ -n "${BENCH_SHOTS:-}" ]; then
        mkdir -p "$BENCH_SHOTS"
        xwd -root -display ":$display" | convert xwd:- "$BENCH_SHOTS/bench-$mode.png" || true
    fi
    kill -TERM "$ours"
    wait "$ours" || true
    CLIENTS=()
    echo "== $mode: $CAMERAS cameras$([ "$mode" = small ] && echo ' with small streams' || echo ', main streams only'), ombrel on cores $CORES"
    awk -v o=$((o1 - o0)) -v s=$((s1 - s0)) -v hz="$TICKS" -v t="$SECONDS_TO_RUN" -v rss="$rss" -v hwm="$hwm" \
        'BEGIN { printf "ombrel CPU %.1f %% of one core (%.1f %% of the two), memory %.0f MB (peak %.0f MB); servers %.1f %% of one core\n",
                 100 * o / hz / t, 50 * o / hz / t, rss / 1024, hwm / 1024, 100 * s / hz / t }'
    echo "camera windows: $(grep -c '^cam' "$home/out.txt" || true)"
    # name: received R, decoded D, displayed W, dropped X, reconnects C, recorded A of B packets; processed P, ...
    grep '^cam' "$home/out.txt" | sed 's/[,;]//g' | awk '
        { name = $1; for (i = 2; i < NF; ++i) {
              if ($i == "received") received = $(i + 1)
              if ($i == "decoded" && $(i + 1) ~ /^[0-9]+$/) decoded = $(i + 1)
              if ($i == "processed") processed = $(i + 1)
              if ($i == "recorded") { recorded = $(i + 1); offered = $(i + 3) } }
          tp += processed; td += decoded; tr += recorded; to += offered; trc += received
          printf "  %s: frames processed %d of %d decoded, packets recorded %d of %d offered (%d received)\n",
                 name, processed, decoded, recorded, offered, received }
        END { printf "frames processed: %d of %d (%.2f %%); main packets in recordings: %d of %d (%.3f %%)\n",
                     tp, td, td ? 100 * tp / td : 0, tr, to, to ? 100 * tr / to : 0 }'
    local files=0 clean=0 frames=0
    while IFS= read -r -d '' f; do
        files=$((files + 1))
        local count errors
        count=$(ffprobe -v error -count_frames -select_streams v:0 \
            -show_entries stream=nb_read_frames -of csv=p=0 "$f")
        errors=$(ffmpeg -nostdin -v error -i "$f" -f null - 2>&1 | wc -l)
        frames=$((frames + count))
        [ "$errors" -eq 0 ] && clean=$((clean + 1))
        [ "$errors" -eq 0 ] || echo "  $(basename "$f"): $errors lines of decoding errors"
    done < <(find "$home" -name '*.avi' -print0)
    echo "recordings: $files files, $clean ffprobe-clean, $frames pictures in them"
    grep -c "lost" "$home/log.txt" | sed 's/^/log lines of a lost stream: /' || true
}

for mode in ${BENCH_MODES:-small main}; do
    run "$mode"
done
