#!/usr/bin/env bash
# The program's web page as a user reaches it: a user set with --web-user
# from standard input, the headless program serving a test camera, a login,
# the camera list, the detection switch, live pictures that change, a stop
# signal while a live picture is watched, and a key that cannot be read.
set -euo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d /tmp/ombrel-web-XXXXXX)
PID=
VIEWER=
cleanup() {
    [ -n "$VIEWER" ] && kill "$VIEWER" 2>/dev/null
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

# shellcheck source=../support/script_helpers.sh
. "$(dirname "$0")/../support/script_helpers.sh"
in_log() { grep -q "$1" "$H/log.txt" 2>/dev/null; }
program_ended() { ! kill -0 "$PID" 2>/dev/null; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

H=$WORK/home
mkdir -p "$H"
PORT=$(free_port)
URL=http://127.0.0.1:$PORT
printf '[WEB]\nPORT=%s\nBIND=127.0.0.1\n[Test camera   NO.1]\nIMAGE_WIDTH=320\nIMAGE_HEIGHT=240\nFRAME_RATE=10\n' \
    "$PORT" >"$H/ombrel.ini"
chmod 600 "$H/ombrel.ini"

# --web-user: the password from standard input, only its hash stored.
echo 'a long secret' | "$PROGRAM" --web-user alice --home "$H" >"$WORK/user.txt" ||
    fail "--web-user alice did not succeed"
grep -q '^alice=pbkdf2-sha256\$' "$H/ombrel.ini" || fail "no hash stored for alice"
! grep -rq 'a long secret' "$H" || fail "the password is stored or logged in clear"
status=0
echo 'a long secret' | "$PROGRAM" --web-user 'al ice' --home "$H" 2>"$WORK/bad.txt" || status=$?
[ "$status" -eq 1 ] || fail "a name with a blank gave status $status"
grep -q "not stored" "$WORK/bad.txt" || fail "no reason for the refused name"

"$PROGRAM" --headless --home "$H" --test-cameras 1 >"$H/out.txt" 2>&1 &
PID=$!
wait_for 15 in_log "Web page served on 127.0.0.1 port $PORT (plain HTTP" || fail "not served"

code=$(curl -s -o /dev/null -w '%{http_code}' "$URL/api/cameras")
[ "$code" = 401 ] || fail "cameras without a login: $code"
curl -s -c "$WORK/jar" -o "$WORK/login.json" \
    -d '{"user": "alice", "password": "a long secret"}' "$URL/api/login"
TOKEN=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$WORK/login.json") ||
    fail "no token in the login answer: $(cat "$WORK/login.json")"
cameras() { curl -s -b "$WORK/jar" "$URL/api/cameras"; }
cameras | grep -q '"name":"Test camera   NO.1"' || fail "camera not listed: $(cameras)"
curl -s -b "$WORK/jar" -H "X-Ombrel-Token: $TOKEN" -d '{"on": true}' \
    "$URL/api/cameras/0/detect" >/dev/null
detecting() { cameras | grep -q '"detecting":true'; }
wait_for 10 detecting || fail "detection not switched on: $(cameras)"

# Live pictures: at least two, and not all alike.
curl -s -b "$WORK/jar" --max-time 3 "$URL/api/cameras/0/stream.mjpg?fps=5" >"$WORK/live.mjpg" || true
python3 - "$WORK/live.mjpg" <<'PY' || fail "live pictures do not move"
import re, sys
data = open(sys.argv[1], "rb").read()
pictures = []
for m in re.finditer(rb"Content-Length: (\d+)\r\n\r\n", data):
    pictures.append(data[m.end():m.end() + int(m.group(1))])
pictures = [p for p in pictures if p.startswith(b"\xff\xd8")]
sys.exit(0 if len(pictures) >= 2 and len(set(pictures)) >= 2 else 1)
PY

# A stop signal while a live picture is watched ends the program at once.
curl -s -b "$WORK/jar" "$URL/api/cameras/0/stream.mjpg?fps=5" >/dev/null &
VIEWER=$!
sleep 0.5
kill -TERM "$PID"
wait_for 5 program_ended || fail "still running 5 s after SIGTERM with a viewer"
status=0
wait "$PID" || status=$?
PID=
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
wait "$VIEWER" 2>/dev/null || true
VIEWER=

# A key that cannot be read: said, and nothing served (no plain HTTP).
printf '[WEB]\nPORT=%s\nBIND=127.0.0.1\nCERT=%s\nKEY=%s\n' "$PORT" "$H/ombrel.ini" "$H/no-key.pem" \
    >"$H/ombrel.ini"
"$PROGRAM" --headless --home "$H" --test-cameras 1 >"$H/out.txt" 2>&1 &
PID=$!
wait_for 15 in_log "Web page not served: the web key $H/no-key.pem cannot be read" ||
    fail "the unreadable key is not said"
said() { grep -q "Web page not served" "$H/out.txt"; }
wait_for 10 said || fail "the operator's line does not say it: $(cat "$H/out.txt")"
! curl -s -o /dev/null "$URL/" || fail "something answers on the port"
kill -TERM "$PID"
wait_for 5 program_ended || fail "still running after SIGTERM"
PID=
echo "web program tests passed"
