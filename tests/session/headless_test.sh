#!/usr/bin/env bash
# Runs the built program without a display (--headless) as a service would
# run it: test cameras from the settings file alone, a schedule that starts
# and stops a recording by itself, detection resumed from DETECT=1 with the
# alarm saving pictures, a status line per camera with its frame counts, a
# network camera that loses its stream and gets it back, a clean end on each
# stop signal with a playable recording, and a motion event cut by SIGTERM
# whose archive waits in the outbox.
set -euo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d /tmp/ombrel-headless-XXXXXX)
PID=
SERVER=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    [ -n "$SERVER" ] && kill -9 "$SERVER" 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

# shellcheck source=../support/script_helpers.sh
. "$(dirname "$0")/../support/script_helpers.sh"

fail() {
    echo "FAIL: $*" >&2
    [ -n "${HOME_DIR:-}" ] && [ -f "$HOME_DIR/log.txt" ] && tail -n 40 "$HOME_DIR/log.txt" >&2
    exit 1
}

at() { date -d "+$1 seconds" '+%Y-%m-%d %H:%M:%S'; }
in_log() { grep -q "$1" "$HOME_DIR/log.txt" 2>/dev/null; }
program_ended() { ! kill -0 "$PID" 2>/dev/null; }

# start_program HOME_DIR ARGS...: the settings file is already in HOME_DIR.
start_program() {
    HOME_DIR=$1
    shift
    "$PROGRAM" --headless --home "$HOME_DIR" "$@" >"$HOME_DIR/out.txt" 2>&1 &
    PID=$!
}

# stop_program SIGNAL [SECONDS]: the program must end by itself within 5
# seconds (or those given), status 0.
stop_program() {
    kill "-$1" "$PID"
    wait_for "${2:-5}" program_ended || fail "still running ${2:-5} s after SIG$1"
    local status=0
    wait "$PID" || status=$?
    PID=
    [ "$status" -eq 0 ] || fail "exit status $status after SIG$1"
    in_log "^Ombrel .* ended with status 0" || fail "no end line in the log after SIG$1"
}

# Frames ffprobe decodes from the film.
frames_of() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 "$1" 2>/dev/null || echo 0
}

# ini HOME_DIR LINES...: the settings file, CRLF as the program writes it.
ini() {
    local dir=$1
    shift
    mkdir -p "$dir"
    printf '%s\r\n' "$@" >"$dir/ombrel.ini"
}

echo "Two cameras from the settings file alone: a schedule, detection, status lines"
H="$WORK/run"
ini "$H" '[Test camera   NO.1]' 'START_MODE=1' "START=$(at 3)" "STOP=$(at 6)" \
    '[Test camera   NO.2]' 'DETECT=1' 'MOTION_THRESHOLD=10'
start_program "$H" --test-cameras 2 --status-seconds 2
wait_for 15 in_log "Recording schedule of camera Test camera   NO.1 fired: start" ||
    fail "the schedule did not start the recording"
grep -q "^Recording schedule of camera Test camera   NO.1 re-armed: start " "$H/out.txt" ||
    fail "the re-armed schedule is not on the standard output: $(cat "$H/out.txt")"
wait_for 15 in_log "Recording stopped: $H/AVI/Test camera   NO.1 " ||
    fail "the schedule did not stop the recording"
film=$(compgen -G "$H/AVI/Test camera   NO.1 *.avi" | head -1)
[ "$(frames_of "$film")" -gt 10 ] || fail "the scheduled film holds $(frames_of "$film") frames"
in_log "Motion detection of camera Test camera   NO.2 resumed" || fail "DETECT=1 not honoured"
in_log "Motion detection of camera Test camera   NO.1" && fail "detection resumed without DETECT=1"
has_picture() { compgen -G "$H/PIC/Motion-Test camera   NO.2-*.jpg" >/dev/null; }
wait_for 25 has_picture || fail "no motion picture without a window"
in_log "Motion on camera Test camera   NO.2 started" || fail "no motion event in the log"
# Status lines come every 2 s; the one after the recording's end may be due.
wait_for 10 grep -q "Test camera   NO.2: [0-9.]* frames per second, detection on" "$H/out.txt" ||
    fail "no status line for camera 2: $(cat "$H/out.txt")"
wait_for 10 grep -q "Test camera   NO.1: [0-9.]* frames per second, detection off, not recording" \
    "$H/out.txt" || fail "no status line for camera 1: $(cat "$H/out.txt")"
stop_program TERM
grep -q '^\[DIRECTORY\]' "$H/ombrel.ini" || fail "settings not saved"

echo "What the delivery worker tells the operator reaches the standard output"
H="$WORK/notice"
ini "$H" '[Test camera   NO.1]'
mkdir -p "$H/outbox"
printf 'kept long ago' >"$H/outbox/20200101-000000-0000-mail.eml"
start_program "$H" --test-cameras 1 --status-seconds 60
wait_for 10 grep -q "Alarm mail kept for more than 24 hours is no longer sent: .*/20200101-000000-0000-mail.eml" \
    "$H/out.txt" || fail "no notice on the standard output: $(cat "$H/out.txt")"
stop_program TERM

echo "Each stop signal during a recording leaves a playable film"
for signal in TERM INT HUP; do
    H="$WORK/$signal"
    ini "$H" '[Test camera   NO.1]' 'START_MODE=1' "START=$(at 2)" "STOP=$(at 3600)"
    start_program "$H" --test-cameras 1
    wait_for 15 in_log "Recording started: $H/AVI/" || fail "no recording before SIG$signal"
    sleep 2
    stop_program "$signal"
    film=$(compgen -G "$H/AVI/*.avi" | head -1)
    grep -qa idx1 "$film" || fail "the film cut by SIG$signal has no index"
    [ "$(frames_of "$film")" -gt 10 ] || fail "the film cut by SIG$signal is not playable"
    in_log "Recording schedule of camera Test camera   NO.1 cancelled, the program ends" ||
        fail "the armed schedule's end is not logged after SIG$signal"
done

echo "A network camera whose server stops and comes back: counted in the status lines"
H="$WORK/netcam"
ini "$H" '[STARTUP]' 'OPEN_VIDEO=0'
PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# One client each; stopped and started again as a camera on the network would be.
start_server() {
    /usr/bin/ffmpeg -nostdin -v quiet -re -f lavfi -i testsrc2=size=320x240:rate=10 -c:v mjpeg \
        -f mpjpeg -listen 1 "http://127.0.0.1:$PORT/" &
    SERVER=$!
}
stop_server() {
    kill "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    SERVER=
}
start_server
sleep 1
start_program "$H" --camera "Net=http://127.0.0.1:$PORT/" --cameras "Net   NO.1" --status-seconds 1
counts='received [1-9][0-9]*, decoded [1-9][0-9]*, dropped [0-9]*'
wait_for 15 grep -q "Net   NO.1: .*, schedule not armed; $counts, reconnects 0$" "$H/out.txt" ||
    fail "no status line with frame counts: $(cat "$H/out.txt")"
stop_server
wait_for 15 grep -q "Net   NO.1: .*, schedule not armed, reconnecting; $counts, reconnects 0$" \
    "$H/out.txt" || fail "the lost stream is not in the status line: $(cat "$H/out.txt")"
start_server
wait_for 20 grep -q "Net   NO.1: .*, schedule not armed; $counts, reconnects 1$" "$H/out.txt" ||
    fail "the return is not counted: $(cat "$H/out.txt")"
stop_program TERM
stop_server

echo "--camera with a small stream: its loss and return named in the status line"
H="$WORK/netcam-small"
ini "$H" '[STARTUP]' 'OPEN_VIDEO=0'
SMALL_PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_small() {
    /usr/bin/ffmpeg -nostdin -v quiet -re -f lavfi -i testsrc2=size=160x120:rate=5 -c:v mjpeg \
        -f mpjpeg -listen 1 "http://127.0.0.1:$SMALL_PORT/" &
    SMALL=$!
}
start_server
start_small
sleep 1
start_program "$H" --camera "Net=http://127.0.0.1:$PORT/,http://127.0.0.1:$SMALL_PORT/" \
    --cameras "Net   NO.1" --status-seconds 1
wait_for 15 grep -q "Net   NO.1: .*, schedule not armed; $counts, reconnects 0$" "$H/out.txt" ||
    fail "no status line for the camera with two streams: $(cat "$H/out.txt")"
kill "$SMALL"
wait "$SMALL" 2>/dev/null || true
wait_for 15 grep -q "Net   NO.1: .*, schedule not armed, small stream lost; $counts" \
    "$H/out.txt" || fail "the lost small stream is not in the status line: $(cat "$H/out.txt")"
in_log "Network camera http://127.0.0.1:$SMALL_PORT/: the small stream is lost" ||
    fail "the small stream's loss is not logged"
start_small
lines=$(wc -l <"$H/out.txt")
wait_for 20 sh -c "tail -n +$((lines + 1)) '$H/out.txt' | grep -q 'Net   NO.1: .*, schedule not armed; $counts, reconnects 0$'" ||
    fail "the small stream's return is not in the status line: $(cat "$H/out.txt")"
stop_program TERM
stop_server
kill "$SMALL" 2>/dev/null || true
wait "$SMALL" 2>/dev/null || true

echo "A motion clip being written shows in the status line"
H="$WORK/clip"
ini "$H" '[Test camera   NO.1]' 'DETECT=1' 'TEST_SCENE=noise-12' '[MOTION_HANDLE]' 'SAVE_AVI=1'
start_program "$H" --test-cameras 1 --status-seconds 1
wait_for 20 grep -q "Test camera   NO.1: .*, motion, recording alarm clip, schedule not armed" \
    "$H/out.txt" || fail "the clip is not in the status line: $(cat "$H/out.txt")"
stop_program TERM

echo "Test scenes: the run's --test-scene, a section's TEST_SCENE before it"
H="$WORK/scenes"
ini "$H" '[Test camera   NO.1]' 'DETECT=1' '[Test camera   NO.2]' 'DETECT=1' 'TEST_SCENE=noise-12'
start_program "$H" --test-cameras 2 --test-scene noise-2
wait_for 15 in_log "Motion on camera Test camera   NO.2 started" ||
    fail "the section's noisy scene is not shown"
# The usual picture's passer-by would set off the first camera 5 s into its stream.
sleep 7
in_log "Motion on camera Test camera   NO.1 started" && fail "the option's quiet scene is not shown"
stop_program TERM
status=0
"$PROGRAM" --headless --home "$H" --test-cameras 1 --test-scene nope >"$H/out.txt" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "exit status $status for an unknown test scene"
grep -q "the scenes are: noise-2, " "$H/out.txt" || fail "the scenes are not named: $(cat "$H/out.txt")"

echo "SIGTERM during a motion event: its archive waits in the outbox, none is left beside it"
H="$WORK/quit-event"
ini "$H" '[Test camera   NO.1]' 'DETECT=1' 'TEST_SCENE=noise-12' '[MOTION_HANDLE]' 'FTP_PIC=1' \
    '[SERVER_ACCOUNT]' 'FTP_SVR=127.0.0.1' 'FTP_PORT=9' # nothing listens there
start_program "$H" --test-cameras 1
wait_for 15 in_log "Motion on camera Test camera   NO.1 started" || fail "no motion event"
sleep 1
stop_program TERM
in_log "Motion on camera Test camera   NO.1 ended at .* when detection was switched off" ||
    fail "the event was not cut by the quit"
kept=$(compgen -G "$H/outbox/*-ftp-Motion-*.zip" | head -1) ||
    fail "the event's archive is not in the outbox: $(ls -A "$H" "$H/outbox" 2>&1)"
unzip -tqq "$kept" >/dev/null || fail "the kept archive $kept is not whole"
if compgen -G "$H/*.zip" >/dev/null || compgen -G "$H/outbox/.event-*" >/dev/null; then
    fail "an archive is left outside the outbox's jobs: $(ls -A "$H" "$H/outbox")"
fi

echo "Chosen cameras: full names, names without the running number, ambiguous and unknown ones"
H="$WORK/chosen"
ini "$H" '[STARTUP]' 'OPEN_VIDEO=0'
# Nothing listens on the discard port: the network camera opens as a lost stream.
start_program "$H" --test-cameras 3 --camera "Door=http://127.0.0.1:9/" \
    --cameras "Test camera   NO.3, Door, Test camera, Gate camera"
wait_for 10 in_log "Camera Test camera   NO.3 opened" || fail "the named camera is not opened"
wait_for 10 in_log "Camera Door   NO.1 opened" || fail "the camera named without NO.1 is not opened"
wait_for 5 grep -q "Camera Gate camera is not connected; the cameras now are: Door   NO.1, Test camera   NO.1, Test camera   NO.2, Test camera   NO.3$" "$H/out.txt" ||
    fail "the unknown camera is not reported with the cameras there are: $(cat "$H/out.txt")"
grep -q "Camera Test camera is ambiguous: it may be Test camera   NO.1, Test camera   NO.2, Test camera   NO.3; give the full name$" "$H/out.txt" ||
    fail "the ambiguous name is not reported with its candidates: $(cat "$H/out.txt")"
in_log "Camera Test camera   NO.[12] opened" && fail "a camera that was not named is opened"
stop_program INT

echo "Nothing to watch: the program waits for cameras and ends at once on SIGTERM"
H="$WORK/none"
ini "$H" '[STARTUP]' 'OPEN_VIDEO=0'
start_program "$H" --test-cameras 1 --cameras "Gate camera" --status-seconds 1
wait_for 10 grep -q "No camera could be opened; waiting for cameras" "$H/out.txt" ||
    fail "the wait is not told: $(cat "$H/out.txt")"
wait_for 10 grep -q "no camera open; waiting for cameras" "$H/out.txt" ||
    fail "no status line while waiting: $(cat "$H/out.txt")"
sleep 6 # past the next look for cameras
program_ended && fail "the program ended with nothing to watch"
[ "$(grep -c "Camera Gate camera is not connected" "$H/out.txt")" -eq 1 ] ||
    fail "the missing camera is not told exactly once: $(cat "$H/out.txt")"
stop_program TERM 1
status=0
"$PROGRAM" --cameras "Test camera   NO.1" >"$WORK/out.txt" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "--cameras without --headless was accepted"
echo "PASS"
