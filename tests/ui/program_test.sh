#!/usr/bin/env bash
# Starts the built program as a user would, on the X server of $DISPLAY
# (run under tests/with-xvfb.sh), and checks what a user sees: the first start, a
# test camera opened from the toolbar showing its moving picture with the
# time text, and a clean quit with Ctrl+Q.
set -euo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d /tmp/ombrel-program-XXXXXX)
PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# shellcheck source=../support/script_helpers.sh
. "$(dirname "$0")/../support/script_helpers.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $1 seconds for the command in the remaining arguments.
main_window() { xdotool search --onlyvisible --name '^Ombrel$' 2>/dev/null | head -1; }
window_count() { xdotool search --onlyvisible --name '^Ombrel$' 2>/dev/null | wc -l; }
has_window() { [ -n "$(main_window)" ]; }
has_file() { [ -f "$1" ]; }
program_ended() { ! kill -0 "$PID" 2>/dev/null; }

# What a start that shows no window left behind, to find why.
start_report() {
    kill -0 "$PID" 2>/dev/null && echo "the program is still running" || echo "the program ended"
    echo "its output:" && cat "$WORK/out.txt"
    echo "windows:" && xwininfo -root -tree 2>&1 | grep -v '(has no name)' | head -20
    local home=
    while [ $# -gt 1 ]; do
        [ "$1" = --home ] && home=$2
        shift
    done
    [ -z "$home" ] || { echo "its log:" && tail -20 "$home/log.txt" 2>&1; }
}

start_program() {
    "$PROGRAM" "$@" >"$WORK/out.txt" 2>&1 &
    PID=$!
    wait_for 20 has_window || fail "no main window: $(start_report "$@")"
    eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
}

# Waits for the program to end and checks its exit status.
expect_exit() {
    wait_for 20 program_ended || fail "program still running after $1"
    local status=0
    wait "$PID" || status=$?
    PID=
    [ "$status" -eq 0 ] || fail "exit status $status after $1"
}

# Pixels of the screen area x y width height, relative to the main window.
grab() {
    import -window root -crop "$4x$5+$((X + $2))+$((Y + $3))" +repage "$1"
}

echo "The version is the about box's"
version=$("$PROGRAM" --version)
[ "$version" = "ombrel 1.11" ] || fail "--version says: $version"

echo "First start: no settings file, no camera"
start_program --home "$WORK/first"
[ "$WIDTH" -eq 800 ] && [ "$HEIGHT" -eq 600 ] || fail "window is ${WIDTH}x$HEIGHT"
[ "$(window_count)" -eq 1 ] || fail "a message box is shown"
[ ! -f "$WORK/first/ombrel.ini" ] || fail "settings file written at once"
wait_for 25 has_file "$WORK/first/ombrel.ini" || fail "settings file not written by the timer"
grep -q '^\[DIRECTORY\]' "$WORK/first/ombrel.ini" || fail "no folders in the settings file"
kill -TERM "$PID"
expect_exit SIGTERM

echo "A test camera opened from the toolbar"
start_program --home "$WORK/camera" --test-cameras 1
# The capture time is drawn in red at the top-left corner of the picture.
# A window opened while another is shown sits one cascade step (30, 30)
# further: the step count is the first argument.
red_text_pixels() {
    local step=$((30 * ${1:-0}))
    grab "$WORK/text.png" $((41 + step)) $((141 + step)) 150 16
    local red
    red=$(convert "$WORK/text.png" -fx '(r>0.7&&g<0.3&&b<0.3)?1:0' -format '%[fx:mean*w*h]' info:)
    echo "${red%.*}"
}
text_shown() { [ "$(red_text_pixels "$@")" -gt 20 ]; }

xdotool mousemove $((X + 34)) $((Y + 52)) click 1 # the "New camera" button
wait_for 20 text_shown || fail "no time text at the top-left corner of a camera picture"
# The camera window sits at 30, 30 in the window area; its picture fills it.
grab "$WORK/a.png" 60 170 280 200
sleep 1
grab "$WORK/b.png" 60 170 280 200
changed=$(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1 || true)
[ "${changed%% *}" -gt 100 ] || fail "the picture does not move ($changed pixels changed)"
mean=$(convert "$WORK/text.png" -colorspace gray -format '%[fx:mean]' info:)
awk -v m="$mean" 'BEGIN { exit !(m > 0.05) }' || fail "the text area is black"

echo "A snapshot saved as JPEG from the toolbar"
snapshot_window() { xdotool search --onlyvisible --name '^Snapshot$' 2>/dev/null | head -1; }
save_window() { xdotool search --onlyvisible --name '^Save image file\.$' 2>/dev/null | head -1; }
has_snapshot() { [ -n "$(snapshot_window)" ]; }
has_save() { [ -n "$(save_window)" ]; }
no_snapshot() { [ -z "$(snapshot_window)" ]; }
decodes() { [ "$(identify -format '%wx%h' "$1" 2>/dev/null)" = 320x240 ]; }
xdotool mousemove $((X + 148)) $((Y + 52)) click 1 # the "Snapshot" button
wait_for 10 has_snapshot || fail "no snapshot dialog"
eval "$(xdotool getwindowgeometry --shell "$(snapshot_window)" | sed 's/^/SNAP_/')"
# "Save as..." heads the button column right of the 324-pixel picture box.
xdotool mousemove $((SNAP_X + 382)) $((SNAP_Y + 21)) click 1
wait_for 10 has_save || fail "no save dialog"
eval "$(xdotool getwindowgeometry --shell "$(save_window)" | sed 's/^/SAVE_/')"
# Without a window manager the dialog gets the keyboard only when told;
# the file name field sits above the filter near the bottom edge.
xdotool windowfocus --sync "$(save_window)"
xdotool mousemove $((SAVE_X + 200)) $((SAVE_Y + SAVE_HEIGHT - 45)) click 1
xdotool key End
# The proposed name, "Test camera   NO.1 MM-DD-HHMMSS", is 31 characters.
for _ in $(seq 40); do xdotool key BackSpace; done
xdotool type --delay 20 "$WORK/camera/shot"
xdotool key Return
[ -d "$WORK/camera/PIC" ] || fail "the picture folder the save dialog starts in was not made"
wait_for 10 has_file "$WORK/camera/shot.jpg" || fail "no JPEG written"
wait_for 10 decodes "$WORK/camera/shot.jpg" || fail "the JPEG does not decode as 320x240"
has_snapshot || fail "the snapshot dialog closed after saving"
xdotool mousemove $((SNAP_X + 382)) $((SNAP_Y + 45)) click 1 # "OK"
wait_for 10 no_snapshot || fail "OK did not close the snapshot dialog"

xdotool mousemove $((X + 400)) $((Y + 10)) key ctrl+q
expect_exit Ctrl+Q
grep -q '^\[DIRECTORY\]' "$WORK/camera/ombrel.ini" || fail "settings not saved at quit"

echo "Toolkit options, a relative program folder and a closed terminal during a scheduled recording"
mkdir -p "$WORK/cwd/rel"
printf '[STARTUP]\r\nOPEN_VIDEO=1\r\n[Test camera   NO.1]\r\nSTART_MODE=1\r\nSTART=%s\r\nSTOP=%s\r\n' \
    "$(date -d '+10 seconds' '+%Y-%m-%d %H:%M:%S')" "$(date -d '+1 hour' '+%Y-%m-%d %H:%M:%S')" \
    >"$WORK/cwd/rel/ombrel.ini"
cd "$WORK/cwd"
start_program -display "$DISPLAY" --home ./rel --test-cameras 1
cd - >/dev/null
film() { compgen -G "$WORK/cwd/rel/AVI/*.avi" | head -1; }
film_grows() {
    local f
    f=$(film)
    [ -n "$f" ] && [ "$(stat -c %s "$f")" -gt 20000 ]
}
# The stored schedule is armed again as the camera window opens: no key press.
wait_for 30 film_grows || {
    import -window root "$WORK/schedule.png"
    fail "the scheduled recording did not start (screen in $WORK/schedule.png)"
}
sleep 1
kill -HUP "$PID"
expect_exit SIGHUP
# Finished as at a normal stop: with its index, every frame readable.
grep -qa idx1 "$(film)" || fail "the film cut by SIGHUP has no index"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$(film)")
[ "${frames:-0}" -gt 10 ] || fail "the film cut by SIGHUP holds ${frames:-no} frames"
grep -q '^\[DIRECTORY\]' "$WORK/cwd/rel/ombrel.ini" || fail "settings not saved after SIGHUP"
grep -q "^Ombrel .* ended with status 0, program folder $WORK/cwd/rel\$" "$WORK/cwd/rel/log.txt" ||
    fail "no end line in the log"

echo "Network cameras given on the command line are used for the run only"
"$PROGRAM" --help | grep -q -- "--camera NAME=URL" || fail "--help does not name --camera"
for bad in "Porch" "a/b=rtsp://127.0.0.1:1/x" "Porch=" "Porch=rtsp://:pw@127.0.0.1:1/x"; do
    status=0
    "$PROGRAM" --home "$WORK/bad" --camera "$bad" >"$WORK/out.txt" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "exit status $status for --camera $bad"
    grep -q "^ombrel: --camera" "$WORK/out.txt" || fail "unclear message for --camera $bad"
done
status=0
"$PROGRAM" --home "$WORK/bad" --camera "A=/x.mp4" --camera "A=/y.mp4" >"$WORK/out.txt" 2>&1 ||
    status=$?
[ "$status" -eq 2 ] && grep -q "given twice" "$WORK/out.txt" || fail "a repeated --camera is taken"
start_program --home "$WORK/cli" --test-cameras 1 \
    --camera "Porch=rtsp://admin:Cli-pw-5@127.0.0.1:1/porch"
porch_tried() { grep -q "Network camera Porch" "$WORK/cli/log.txt"; }
# The porch camera comes first: unreachable, it still gets its window and is
# tried again; the next "New camera" opens the test camera.
xdotool mousemove $((X + 34)) $((Y + 52)) click 1
wait_for 20 porch_tried || fail "the camera of the command line was not tried"
grep -q "Network camera Porch (rtsp://admin:\*\*\*@127.0.0.1:1/porch) cannot be opened: .*; it is tried again until it answers" \
    "$WORK/cli/log.txt" || fail "no masked line for the unreachable camera: $(cat "$WORK/cli/log.txt")"
xdotool mousemove $((X + 34)) $((Y + 52)) click 1
wait_for 20 text_shown 1 || fail "the test camera did not open after the unreachable one"
# Other users see command lines in the process list.
! tr '\0' ' ' <"/proc/$PID/cmdline" | grep -q "Cli-pw-5" || fail "the process list shows the password"
kill -TERM "$PID"
expect_exit SIGTERM
! grep -rq "Cli-pw-5" "$WORK/cli" || fail "the password of --camera reached a file"
! grep -q "Porch" "$WORK/cli/ombrel.ini" || fail "the camera of the command line was stored"

echo "An unusable program folder is named with its reason"
status=0
"$PROGRAM" --home /proc/ombrel-none/x >"$WORK/out.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "exit status $status for an unusable folder"
grep -q "program folder /proc/ombrel-none/x cannot be used: it cannot be created" "$WORK/out.txt" ||
    fail "unclear message: $(cat "$WORK/out.txt")"
echo "PASS"
