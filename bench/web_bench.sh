#!/usr/bin/env bash
# CPU of the headless program with one 1280x720 test camera at 10 frames per
# second: without the web page, with it and nobody watching, and with 1 and
# with 4 viewers of its live pictures at 10 pictures a second. The program's own
# CPU time is counted from 5 s after the start (and after the viewers came)
# to the end; the viewers' (curl) is not.
#   bench/web_bench.sh [build/src/app/ombrel] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
SECONDS_TO_RUN=${2:-30}
WORK=$(mktemp -d /tmp/ombrel-web-bench-XXXXXX)
VIEWERS=()
PID=
cleanup() {
    for v in "${VIEWERS[@]}"; do kill "$v" 2>/dev/null || true; done
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
TICKS=$(getconf CLK_TCK)
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
URL=http://127.0.0.1:$PORT

settings() {
    {
        printf '[MOTION_HANDLE]\r\nSAVE_PIC=0\r\nSAVE_AVI=0\r\nPLAY_SOUND=0\r\n'
        printf '[WEB]\r\nPORT=%s\r\nBIND=127.0.0.1\r\n' "$1"
        printf '[Test camera   NO.1]\r\nIMAGE_WIDTH=1280\r\nIMAGE_HEIGHT=720\r\nFRAME_RATE=10\r\n'
    } >"$WORK/ombrel.ini"
    chmod 600 "$WORK/ombrel.ini"
    echo 'bench password' | "$PROGRAM" --web-user bench --home "$WORK" >/dev/null
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# run PORT VIEWERS: percent of one core the program used.
run() {
    settings "$1"
    env -u DISPLAY "$PROGRAM" --headless --home "$WORK" --test-cameras 1 \
        --status-seconds 3600 >"$WORK/out.txt" 2>&1 &
    PID=$!
    sleep 2
    if [ "$2" -gt 0 ]; then
        curl -s -c "$WORK/jar" -d '{"user": "bench", "password": "bench password"}' \
            "$URL/api/login" >/dev/null
        for _ in $(seq "$2"); do
            curl -s -b "$WORK/jar" "$URL/api/cameras/0/stream.mjpg?fps=10" >/dev/null &
            VIEWERS+=($!)
        done
    fi
    sleep 3
    local start end
    start=$(cpu_ticks $PID)
    sleep $((SECONDS_TO_RUN - 5))
    end=$(cpu_ticks $PID)
    for v in "${VIEWERS[@]}"; do kill "$v" 2>/dev/null || true; done
    VIEWERS=()
    kill -TERM $PID
    wait $PID || true
    PID=
    echo "scale=2; 100 * ($end - $start) / $TICKS / ($SECONDS_TO_RUN - 5)" | bc
}

off=$(run 0 0)
idle=$(run "$PORT" 0)
one=$(run "$PORT" 1)
four=$(run "$PORT" 4)
echo "1280x720 test camera at 10 frames per second, $((SECONDS_TO_RUN - 5)) s measured, % of one core:"
echo "  web page off:                 $off"
echo "  web page on, nobody watching: $idle"
echo "  1 viewer at 10 pictures/s:    $one"
echo "  4 viewers at 10 pictures/s:   $four (one JPEG per frame for all)"
