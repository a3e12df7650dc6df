#!/usr/bin/env bash
# The desktop session ends under a running program: its X server goes away
# while a test camera records (re-encoded) and the settings wait to be
# saved. The program must end as after SIGTERM: a defined exit status, the
# film closed with its index, the settings saved and the loss in the log.
# Runs its own Xvfb, as the server is what the test kills.
set -euo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d /tmp/ombrel-display-loss-XXXXXX)
PID=
XVFB=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    [ -n "$XVFB" ] && kill -9 "$XVFB" 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# shellcheck source=../support/script_helpers.sh
. "$(dirname "$0")/../support/script_helpers.sh"

fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/home/log.txt" ] && tail -20 "$WORK/home/log.txt" >&2
    exit 1
}

mkfifo "$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
XVFB=$!
read -r display <"$WORK/display"

# A schedule that starts at once records the test camera with the default
# (re-encoding) compressor; the settings file lacks every folder, which the
# program adds to its store and saves within 10 s or at its end.
mkdir "$WORK/home"
printf '[STARTUP]\r\nOPEN_VIDEO=1\r\n[Test camera   NO.1]\r\nSTART_MODE=1\r\nSTART=%s\r\nSTOP=%s\r\n' \
    "$(date '+%Y-%m-%d %H:%M:%S')" "$(date -d '+1 hour' '+%Y-%m-%d %H:%M:%S')" \
    >"$WORK/home/ombrel.ini"
DISPLAY=":$display" "$PROGRAM" --home "$WORK/home" --test-cameras 1 >"$WORK/out.txt" 2>&1 &
PID=$!
film() { compgen -G "$WORK/home/AVI/*.avi" | head -1; }
film_grows() {
    local f
    f=$(film)
    [ -n "$f" ] && [ "$(stat -c %s "$f")" -gt 40000 ] # past the first key frame's 20 kB
}
wait_for 20 film_grows || fail "the recording did not start: $(cat "$WORK/out.txt")"
! grep -q '^\[DIRECTORY\]' "$WORK/home/ombrel.ini" ||
    fail "the settings were saved before the server went; nothing left to see"

kill -KILL "$XVFB"
wait "$XVFB" 2>/dev/null || true
XVFB=
program_ended() { ! kill -0 "$PID" 2>/dev/null; }
wait_for 20 program_ended || fail "the program still runs after its X server went"
status=0
wait "$PID" || status=$?
PID=
[ "$status" -eq 0 ] || fail "exit status $status after the X server went: $(cat "$WORK/out.txt")"
grep -qa idx1 "$(film)" || fail "the film has no index"
# Every frame the recorder wrote decodes, and nothing else is said.
written=$(sed -n 's/^Recording stopped: .*, \([0-9]*\) frames (the camera stops)$/\1/p' \
    "$WORK/home/log.txt")
probe=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$(film)" 2>&1)
[ -n "$written" ] && [ "$written" -gt 0 ] && [ "$probe" = "$written" ] ||
    fail "ffprobe on the film says \"$probe\", the recorder wrote ${written:-no} frames"
grep -q '^\[DIRECTORY\]' "$WORK/home/ombrel.ini" || fail "settings not saved at the end"
grep -q 'X server connection lost: the program ends' "$WORK/home/log.txt" ||
    fail "no line for the lost server in the log"
grep -q "^Ombrel .* ended with status 0, program folder $WORK/home\$" "$WORK/home/log.txt" ||
    fail "no end line in the log"
echo "PASS"
