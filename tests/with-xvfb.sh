#!/bin/sh
# Runs a command on a private virtual X display. Xvfb picks a free display
# number itself (-displayfd), so tests started in parallel never collide.
# -noreset: by default the server resets when its last client leaves, and a
# program that connects during the reset cannot open the display.
set -eu
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT INT TERM
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>/dev/null &
xvfb_pid=$!
read -r display <"$fifo_dir/display"
DISPLAY=":$display" "$@"
