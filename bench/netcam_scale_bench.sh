#!/usr/bin/env bash
# Many network cameras on one machine: 8 RTSP cameras at 1280x720 and 30
# frames per second (H.264), opened headless with detection on all and two
# of them recording their own stream (no re-encoding) by schedule. The
# servers send a clip encoded before the run (stream copy, no encoding while
# it runs). Reports per camera the frames processed against the frames
# sent, our CPU per camera (and per thread kind) and the servers' CPU.
#   bench/netcam_scale_bench.sh [build/src/app/ombrel] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
SECONDS_TO_RUN=${2:-60}
CAMERAS=8
RECORDING=2
FPS=30
STATUS_S=10
WARMUP_S=15 # connecting and the first status period (its backlog) are left out
TICKS=$(getconf CLK_TCK)
WORK=$(mktemp -d /tmp/ombrel-netcam-bench-XXXXXX)
SERVERS=()
OURS= # ends with the bench, whatever ends it
cleanup() {
    if [ -n "$OURS" ]; then
        kill "$OURS" 2>/dev/null || true
        wait "$OURS" 2>/dev/null || true
    fi
    for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# The clip: 10 s made once, repeated by stream copy to outlast the run.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=$FPS" -t 10 \
    -c:v libx264 -preset veryfast -bf 0 -g $FPS -pix_fmt yuv420p "$WORK/clip.mp4"
ffmpeg -nostdin -v error -y -stream_loop $(((SECONDS_TO_RUN + WARMUP_S + 30) / 10)) \
    -i "$WORK/clip.mp4" -c copy "$WORK/long.mp4"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$WORK/home"
START=$(date -d '+20 seconds' '+%Y-%m-%d %H:%M:%S')
STOP=$(date -d '+1 day' '+%Y-%m-%d %H:%M:%S')
{
    printf '[CODEC]\r\nDRIVER=Camera stream (no re-encoding)\r\n'
    printf '[MOTION_HANDLE]\r\nSAVE_PIC=0\r\nSAVE_AVI=0\r\nPLAY_SOUND=0\r\n'
    printf '[NETWORK_CAMERAS]\r\n'
    for n in $(seq $CAMERAS); do
        port=$(free_port)
        /usr/bin/python3 tests/capture/netcam/rtsp_server.py "$port" --file "$WORK/long.mp4" \
            >"$WORK/server$n.txt" 2>&1 &
        SERVERS+=($!)
        printf 'cam%s=rtsp://127.0.0.1:%d/cam\r\n' "$(printf "\\x$(printf %x $((64 + n)))")" "$port"
    done
    for n in $(seq $CAMERAS); do
        printf '[cam%s   NO.1]\r\nDETECT=1\r\n' "$(printf "\\x$(printf %x $((64 + n)))")"
        if [ "$n" -le $RECORDING ]; then
            printf 'START_MODE=1\r\nSTART=%s\r\nSTOP=%s\r\n' "$START" "$STOP"
        fi
    done
} >"$WORK/home/ombrel.ini"
for n in $(seq $CAMERAS); do
    until grep -q ready "$WORK/server$n.txt"; do sleep 0.1; done
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
servers_ticks() {
    local sum=0
    for pid in "${SERVERS[@]}"; do sum=$((sum + $(cpu_ticks "$pid"))); done
    echo $sum
}
# CPU ticks of the program's threads, summed by thread name.
thread_ticks() {
    for task in /proc/"$1"/task/*; do
        echo "$(tr ' ' '_' <"$task/comm") $(sed 's/.*) //' "$task/stat" | awk '{ print $12 + $13 }')"
    done | awk '{ sum[$1] += $2 } END { for (k in sum) print k, sum[k] }' | sort
}

env -u DISPLAY "$PROGRAM" --headless --home "$WORK/home" --status-seconds $STATUS_S \
    >"$WORK/status.txt" 2>"$WORK/stderr.txt" &
pid=$!
OURS=$pid
sleep $WARMUP_S
ours0=$(cpu_ticks $pid)
servers0=$(servers_ticks)
thread_ticks $pid | sort >"$WORK/threads0.txt"
lines0=$(wc -l <"$WORK/status.txt")
sleep "$SECONDS_TO_RUN"
ours1=$(cpu_ticks $pid)
servers1=$(servers_ticks)
thread_ticks $pid | sort >"$WORK/threads1.txt"
kill -TERM $pid
wait $pid || true
OURS=

echo "== status lines in the measured time"
tail -n +$((lines0 + 1)) "$WORK/status.txt" | head -n $((SECONDS_TO_RUN / STATUS_S * CAMERAS))
echo "== frames processed per camera (status rates x $STATUS_S s) vs sent ($FPS per second)"
tail -n +$((lines0 + 1)) "$WORK/status.txt" | head -n $((SECONDS_TO_RUN / STATUS_S * CAMERAS)) |
    awk -v s=$STATUS_S -v fps=$FPS '
        $6 == "frames" {
            got[$3] += $5 * s; sent[$3] += fps * s
            if ($0 ~ /, recording,/) rec[$3] = 1
        }
        END { for (c in got) printf "%s: %d of %d (%.1f %%)%s\n", c, got[c], sent[c],
                                   100 * got[c] / sent[c], rec[c] ? ", recording" : "" }' | sort
echo "== CPU over $SECONDS_TO_RUN s (percent of one core)"
echo "ombrel: $(echo "scale=1; 100 * ($ours1 - $ours0) / $TICKS / $SECONDS_TO_RUN" | bc) % in all," \
    "$(echo "scale=1; 100 * ($ours1 - $ours0) / $TICKS / $SECONDS_TO_RUN / $CAMERAS" | bc) % per camera"
echo "servers: $(echo "scale=1; 100 * ($servers1 - $servers0) / $TICKS / $SECONDS_TO_RUN" | bc) % in all" \
    "($CAMERAS processes)"
echo "== ombrel's threads by name (percent of one core, all cameras)"
join -a 2 -e 0 -o 0,1.2,2.2 "$WORK/threads0.txt" "$WORK/threads1.txt" |
    awk -v t=$TICKS -v s=$SECONDS_TO_RUN '{ printf "%s: %.1f %%\n", $1, 100 * ($3 - $2) / t / s }'
echo "== recordings"
find "$WORK/home" -name '*.avi' -print0 | while IFS= read -r -d '' f; do
    frames=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$f")
    errors=$(ffmpeg -nostdin -v error -i "$f" -f null - 2>&1 | wc -l)
    echo "$(basename "$f"): $frames, $errors lines of decoding errors"
done
grep -c "Video library" "$WORK/home/log.txt" | sed 's/^/video library log lines: /' || true
