#!/usr/bin/env bash
# Whole-program run: four test cameras at 640x480 and 30 frames per second,
# all opened at start and tiled in a maximized main window under Xvfb, for
# about 20 seconds; the program prints its own frame counts at exit.
#   bench/ui_program_bench.sh [build/src/app/ombrel] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=${1:-build/src/app/ombrel}
SECONDS_TO_RUN=${2:-20}
HOME_DIR=$(mktemp -d /tmp/ombrel-bench-XXXXXX)
trap 'rm -rf "$HOME_DIR"' EXIT

{
    printf '[STARTUP]\r\nOPEN_VIDEO=1\r\nMAX_VIDEO=1\r\nMAX_MAIN=1\r\n'
    for n in 1 2 3 4; do
        printf '[Test camera   NO.%d]\r\nIMAGE_WIDTH=640\r\nIMAGE_HEIGHT=480\r\nFRAME_RATE=30\r\n' "$n"
    done
} >"$HOME_DIR/ombrel.ini"

xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash -c '
    "$1" --home "$2" --test-cameras 4 --stats &
    pid=$!
    sleep "$3"
    kill -TERM $pid
    wait $pid' _ "$PROGRAM" "$HOME_DIR" "$SECONDS_TO_RUN"
