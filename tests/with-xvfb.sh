#!/bin/sh
# Runs a command on a private virtual X display. Xvfb picks a free display
# number itself (-displayfd), so tests started in parallel never collide.
# -noreset: by default the server resets when its last client leaves, and a
# program that connects during the reset cannot open the display.
# OMBREL_XVFB_SCREEN sets the screen (default 1280x1024x24); OMBREL_XVFB_WM
# names a window manager to run there first (its frames, title bars and
# work area, as on a desktop).
set -eu
fifo_dir=$(mktemp -d)
wm_pid=""
trap 'kill $wm_pid "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT INT TERM
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 "${OMBREL_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
    3>"$fifo_dir/display" 2>/dev/null &
xvfb_pid=$!
read -r display <"$fifo_dir/display"
if [ -n "${OMBREL_XVFB_WM:-}" ]; then
    DISPLAY=":$display" $OMBREL_XVFB_WM >/dev/null 2>&1 &
    wm_pid=$!
    tries=0
    until DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "$OMBREL_XVFB_WM did not start" >&2; exit 1; }
        sleep 0.1
    done
fi
DISPLAY=":$display" "$@"
