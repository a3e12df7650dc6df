#!/usr/bin/env bash
# The web page in a real browser: the headless program with a test camera,
# a web user set through --web-user and a small event record (one clip of
# H.264, one of MPEG-4), driven by browser_test.js in Debian's chromium.
# Usage: browser_test.sh PROGRAM FIXTURE SHOTS_DIR
# ./build.sh test installs chromium and runs npm ci in this folder first.
set -euo pipefail
PROGRAM=$(realpath "$1")
FIXTURE=$(realpath "$2")
SHOTS=$3
HERE=$(cd "$(dirname "$0")" && pwd)
H=$(mktemp -d /tmp/ombrel-browser-XXXXXX)
PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    rm -rf "$H"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

# shellcheck source=../../support/script_helpers.sh
. "$(dirname "$0")/../../support/script_helpers.sh"

[ -x /usr/bin/chromium ] || fail "no /usr/bin/chromium (Debian's chromium package)"
[ -d "$HERE/node_modules/playwright-core" ] || fail "no playwright-core: run npm ci in $HERE"

PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
USER_NAME=anna
PASSWORD="a browser's password"
printf '%s\r\n' '[WEB]' "PORT=$PORT" 'BIND=127.0.0.1' '[DIRECTORY]' "AVI=$H/AVI" "PIC=$H/PIC" \
    '[Test camera   NO.1]' 'DETECT=0' >"$H/ombrel.ini"
echo "$PASSWORD" | "$PROGRAM" --web-user "$USER_NAME" --home "$H" >/dev/null ||
    fail "--web-user did not store the user"
"$FIXTURE" "$H" || fail "the event record could not be made"
pictures_before=$(find "$H/PIC" -type f | wc -l)

"$PROGRAM" --headless --home "$H" --test-cameras 1 >"$H/out.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$PORT/login.html" && break
    kill -0 "$PID" 2>/dev/null || fail "the program ended: $(cat "$H/out.txt")"
    sleep 0.1
done

mkdir -p "$SHOTS"
NODE_PATH="$HERE/node_modules" node "$HERE/browser_test.js" "http://127.0.0.1:$PORT" \
    "$USER_NAME" "$PASSWORD" "$SHOTS" || fail "the browser test failed"
# One snapshot for each size the page was tried at.
[ "$(find "$H/PIC" -type f | wc -l)" -eq $((pictures_before + 2)) ] ||
    fail "the snapshot button made no picture: $(ls "$H/PIC")"
grep -q "Web login of $USER_NAME" "$H/log.txt" || fail "the login is not logged"
! grep -q "$PASSWORD" "$H/log.txt" "$H/ombrel.ini" || fail "the password is kept in clear"
kill -TERM "$PID"
wait "$PID" || fail "the program did not end cleanly"
PID=
echo "Screenshots: $SHOTS"
