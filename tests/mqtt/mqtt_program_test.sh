#!/usr/bin/env bash
# The built program on a broker of its own (Debian's mosquitto on a free
# loopback port), as a site with several computers runs it: two headless
# programs, each with its test camera of the same name, publish their
# topics and discovery side by side; a motion event of one arrives whole; a
# command switches the other's detection off; a program killed with
# SIGKILL is "offline" through its last will, one ended cleanly says so.
set -euo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d /tmp/ombrel-mqtt-XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

# shellcheck source=../support/script_helpers.sh
. "$(dirname "$0")/../support/script_helpers.sh"

fail() {
    echo "FAIL: $*" >&2
    for h in "$WORK"/one "$WORK"/two; do
        [ -f "$h/log.txt" ] && grep -h MQTT "$h/log.txt" | tail -n 10 >&2
    done
    [ -f "$WORK/seen.txt" ] && cut -c1-200 "$WORK/seen.txt" | tail -n 30 >&2
    exit 1
}

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser root\n' "$PORT" >"$WORK/broker.conf"
/usr/sbin/mosquitto -c "$WORK/broker.conf" >"$WORK/broker.log" 2>&1 &
PIDS+=($!)
wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT" 2>/dev/null || fail "the broker does not listen"

# Everything published, one line per message: topic, then payload (pictures
# show as their length).
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t '#' -v -F '%t %p' -N >"$WORK/seen.txt" 2>&1 &
PIDS+=($!)
sleep 0.3
seen() { grep -aqF -- "$1" "$WORK/seen.txt"; }
retained() { timeout 5 mosquitto_sub -h 127.0.0.1 -p "$PORT" -t "$1" -C 1 -F '%p' 2>/dev/null; }

start_program() {
    local name=$1 scene=$2 detect=$3
    mkdir -p "$WORK/$name"
    printf '%s\r\n' '[Test camera   NO.1]' "DETECT=$detect" '[MOTION_HANDLE]' 'SAVE_PIC=1' \
        'SAVE_AVI=0' 'PLAY_SOUND=0' '[MQTT]' 'HOST=127.0.0.1' "PORT=$PORT" "TOPIC=site/$name" \
        >"$WORK/$name/ombrel.ini"
    "$PROGRAM" --headless --home "$WORK/$name" --test-cameras 1 --test-scene "$scene" \
        >"$WORK/$name/out.txt" 2>&1 &
    PIDS+=($!)
    eval "PID_$name=$!"
}

CAMERA='Test%20camera%20%20%20NO.1'
echo "Two programs, one camera name: both sets of topics and discovery, apart"
start_program one person-near 1
start_program two person-near 1
for name in one two; do
    wait_for 20 seen "site/$name/status online" || fail "$name is not online"
    wait_for 20 seen "site/$name/$CAMERA/detection ON" || fail "$name's detection state"
    for config in binary_sensor/site_2f${name}_2fTest_20camera_20_20_20NO_2e1/motion \
        switch/site_2f${name}_2fTest_20camera_20_20_20NO_2e1/detection \
        switch/site_2f${name}_2fTest_20camera_20_20_20NO_2e1/recording \
        camera/site_2f${name}_2fTest_20camera_20_20_20NO_2e1/picture; do
        wait_for 10 seen "homeassistant/$config/config {" || fail "$name: no $config"
    done
done
[ "$(grep -ac '"unique_id": "site_2fone_2fTest_20camera_20_20_20NO_2e1_motion"' "$WORK/seen.txt")" -ge 1 ] ||
    fail "one's motion sensor has not its own id"
grep -a '"unique_id"' "$WORK/seen.txt" | sed 's/.*"unique_id": "\([^"]*\)".*/\1/' | sort |
    uniq -d | grep -q . && fail "two entities share an id"

echo "A motion event of the test camera, end to end"
wait_for 30 seen "site/one/$CAMERA/motion ON" || fail "no motion ON"
wait_for 30 seen "site/one/$CAMERA/event {\"camera\": \"Test camera   NO.1\", \"state\": \"start\"" ||
    fail "no event start"
wait_for 30 seen "\"state\": \"end\"" || fail "no event end"
[ "$(retained "site/one/$CAMERA/picture" | head -c 3 | od -An -tx1 | tr -d ' ')" = ffd8ff ] ||
    fail "the event picture is no JPEG"

echo "A command switches the other program's detection off"
mosquitto_pub -h 127.0.0.1 -p "$PORT" -t "site/two/$CAMERA/detection/set" -m OFF
wait_for 20 seen "site/two/$CAMERA/detection OFF" || fail "detection did not go off"
grep -q "Motion detection of camera Test camera   NO.1 switched off from afar" "$WORK/two/log.txt" ||
    fail "the command is not in the log"

echo "SIGKILL: the broker says offline through the last will; a clean end says it itself"
kill -9 "$PID_one"
wait "$PID_one" 2>/dev/null || true
wait_for 20 bash -c "[ \"\$(timeout 5 mosquitto_sub -h 127.0.0.1 -p $PORT -t site/one/status -C 1 -F %p)\" = offline ]" ||
    fail "one is not offline after SIGKILL"
[ "$(retained site/two/status)" = online ] || fail "two went offline with one"
kill -TERM "$PID_two"
wait "$PID_two" || fail "two did not end cleanly"
[ "$(retained site/two/status)" = offline ] || fail "two is not offline after its end"
grep -q "MQTT: disconnected from 127.0.0.1:$PORT" "$WORK/two/log.txt" || fail "no clean end in the log"
echo "PASS"
