#!/usr/bin/env bash
# Sixteen network cameras opened at once at start (tiled), eight of which
# accept the connection and never answer, while a probe clicks the File
# menu's title every 100 ms and times each click until the menu pane maps
# (bench/click_probe.py, XTest on a private Xvfb). The answering eight
# serve 640x360 MJPEG at 10 FPS from one server. Prints how long the main
# window took to show, each click's time and a summary; ends with status 1
# when a click took longer than 100 ms.
#   bench/open_latency_bench.sh [build/src/app/ombrel] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=$(realpath "${1:-build/src/app/ombrel}")
SECONDS_CLICKING=${2:-20}
WORK=$(mktemp -d /tmp/ombrel-open-latency-XXXXXX)
PIDS=()
OURS=
cleanup() {
    [ -n "$OURS" ] && kill "$OURS" 2>/dev/null && wait "$OURS" 2>/dev/null
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkfifo "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
read -r display <"$WORK/display"
export DISPLAY=":$display"

answering=$(free_port)
/usr/bin/python3 bench/mjpeg_server.py "$answering" 640x360 10 >/dev/null 2>&1 &
PIDS+=($!)
silent=$(free_port)
/usr/bin/python3 -c "
import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $silent))
s.listen(64)
kept = []
while True:
    kept.append(s.accept())
" &
PIDS+=($!)
sleep 1

mkdir "$WORK/home"
{
    printf '[NETWORK_CAMERAS]\r\n'
    for i in $(seq 8); do
        printf 'live%d=http://127.0.0.1:%s/cam%d\r\n' "$i" "$answering" "$i"
        printf 'mute%d=http://127.0.0.1:%s/cam%d\r\n' "$i" "$silent" "$i"
    done
    printf '[STARTUP]\r\nOPEN_VIDEO=1\r\n'
} >"$WORK/home/ombrel.ini"
started=$(date +%s%N)
"$PROGRAM" --home "$WORK/home" --open-all >"$WORK/out.txt" 2>&1 &
OURS=$!
main_window() { xdotool search --onlyvisible --name '^Ombrel$' 2>/dev/null | head -1; }
until [ -n "$(main_window)" ]; do
    kill -0 "$OURS" 2>/dev/null || { cat "$WORK/out.txt"; exit 1; }
    sleep 0.05
done
# The window maps once the program's event loop runs: how long the opening
# held it up, before the clicks can reach it at all.
echo "main window shown $(( ($(date +%s%N) - started) / 1000000 )) ms after the start"
eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
# The File menu's title, at the menubar's left end (no window manager).
status=0
/usr/bin/python3 bench/click_probe.py $((X + 15)) $((Y + 10)) "$SECONDS_CLICKING" || status=$?
opened=$(grep -c '^Camera .* opened:' "$WORK/home/log.txt" || true)
echo "cameras opened by the end of the clicks: $opened of 16"
exit $status
