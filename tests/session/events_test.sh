#!/usr/bin/env bash
# The event record of the built program: a run killed (SIGKILL) at random
# moments of a motion event leaves a whole database whose open event the
# next start closes as interrupted; `ombrel --events` prints a known record
# as lines and as JSON, filters it, and refuses a bad --since.
set -euo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d /tmp/ombrel-events-XXXXXX)
PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

# shellcheck source=../support/script_helpers.sh
. "$(dirname "$0")/../support/script_helpers.sh"

# count_of PATTERN: lines of the log that match.
count_of() {
    local count
    count=$(grep -c "$1" "$H/log.txt" 2>/dev/null) || true
    echo "${count:-0}"
}
more_than() { [ "$(count_of "$2")" -gt "$1" ]; }
STARTED="Motion on camera Test camera   NO.1 started"
OPENED="Camera Test camera   NO.1 opened"
query() { sqlite3 "$H/events.db" "$1"; }

echo "SIGKILL during motion events, then a start: the record is whole, the cut event interrupted"
H="$WORK/killed"
mkdir -p "$H"
printf '%s\r\n' '[Test camera   NO.1]' 'DETECT=1' '[MOTION_HANDLE]' 'SAVE_PIC=1' >"$H/ombrel.ini"
for round in 1 2 3; do
    seen=$(count_of "$STARTED")
    "$PROGRAM" --headless --home "$H" --test-cameras 1 --test-scene person-near >/dev/null 2>&1 &
    PID=$!
    wait_for 20 more_than "$seen" "$STARTED" || fail "round $round: no motion event"
    sleep "0.$((RANDOM % 9 + 1))"
    kill -9 "$PID"
    wait "$PID" 2>/dev/null || true
    PID=
    [ "$(query 'PRAGMA integrity_check')" = ok ] || fail "round $round: the database is damaged"
    [ "$(query "SELECT COUNT(*) FROM events WHERE state = 'interrupted'")" -eq $((round - 1)) ] ||
        fail "round $round: $(query 'SELECT id, state FROM events')"
    [ "$(query "SELECT COUNT(*) FROM events WHERE state = 'open'")" -eq 1 ] ||
        fail "round $round: the killed event is not open: $(query 'SELECT id, state FROM events')"
done
[ "$(stat -c %a "$H/events.db")" = 600 ] || fail "events.db is readable by others"
"$PROGRAM" --events --home "$H" | grep -c ", interrupted$" | grep -qx 2 ||
    fail "the earlier kills are not listed interrupted: $("$PROGRAM" --events --home "$H")"
seen=$(count_of "$OPENED")
"$PROGRAM" --headless --home "$H" --test-cameras 1 >/dev/null 2>&1 &
PID=$!
wait_for 10 more_than "$seen" "$OPENED" || fail "no start after the kills"
kill -TERM "$PID"
wait "$PID" || fail "the program did not end cleanly"
PID=
[ "$(query "SELECT COUNT(*) FROM events WHERE state = 'interrupted'")" -eq 3 ] ||
    fail "the last kill is not closed: $(query 'SELECT id, state FROM events')"
[ "$(query "SELECT COUNT(*) FROM files WHERE kind = 'picture'")" -gt 0 ] || fail "no picture recorded"

echo "ombrel --events: lines, JSON, filters, a bad --since"
H="$WORK/listing"
mkdir -p "$H"
sqlite3 "$H/events.db" <<'SQL'
CREATE TABLE events(id INTEGER PRIMARY KEY, camera TEXT NOT NULL, start_utc TEXT, start_local TEXT,
  end_utc TEXT, end_local TEXT, length_ms INTEGER, largest_change INTEGER, motion_frames INTEGER,
  state TEXT NOT NULL);
CREATE TABLE files(event_id INTEGER NOT NULL, kind TEXT NOT NULL, path TEXT NOT NULL, deleted_at TEXT);
CREATE TABLE jobs(event_id INTEGER NOT NULL, kind TEXT NOT NULL, outbox TEXT NOT NULL,
  state TEXT NOT NULL, at TEXT, reason TEXT);
INSERT INTO events VALUES(1, 'Gate "west" \ NO.1', '2026-12-24 21:10:05.000', '2026-12-24 22:10:05.000',
  '2026-12-24 21:10:17.500', '2026-12-24 22:10:17.500', 12500, 37, 55, 'closed');
INSERT INTO events VALUES(2, 'Yard', '2026-12-25 06:00:00.000', '2026-12-25 07:00:00.000',
  NULL, NULL, 0, 0, 0, 'interrupted');
INSERT INTO files VALUES(1, 'picture', '/p/Gate-12-24-221005-000.jpg', NULL);
INSERT INTO files VALUES(1, 'clip', '/c/Gate-12-24-221005-000.avi', '2026-12-30 03:00:00.000');
INSERT INTO jobs VALUES(1, 'mail', '20261224-211018-0001-mail.eml', 'refused',
  '2026-12-24 21:10:19.000', '550 5.1.1 no such mailbox');
INSERT INTO jobs VALUES(1, 'upload', '20261224-211018-0002-ftp-a.zip', 'sent',
  '2026-12-24 21:10:20.000', '');
SQL
expected='1 2026-12-24 22:10:05.000 Gate "west" \ NO.1 12.5 s, largest change 37 %, 55 motion frames, closed
  picture /p/Gate-12-24-221005-000.jpg
  clip /c/Gate-12-24-221005-000.avi (deleted 2026-12-30 03:00:00.000)
  mail 20261224-211018-0001-mail.eml refused 2026-12-24 21:10:19.000: 550 5.1.1 no such mailbox
  upload 20261224-211018-0002-ftp-a.zip sent 2026-12-24 21:10:20.000
2 2026-12-25 07:00:00.000 Yard 0.0 s, largest change 0 %, 0 motion frames, interrupted'
[ "$("$PROGRAM" --events --home "$H")" = "$expected" ] ||
    fail "the listing differs: $("$PROGRAM" --events --home "$H")"
[ "$("$PROGRAM" --events --home "$H" --since '2026-12-25 06:59' | cut -d' ' -f1)" = 2 ] ||
    fail "--since does not filter"
[ "$("$PROGRAM" --events --home "$H" --camera Yard | cut -d' ' -f1)" = 2 ] ||
    fail "--camera does not filter"
"$PROGRAM" --events --home "$H" --json >"$WORK/events.json"
python3 -m json.tool "$WORK/events.json" >/dev/null || fail "not JSON: $(cat "$WORK/events.json")"
python3 - "$WORK/events.json" <<'PY' || fail "the JSON holds other values"
import json, sys
rows = json.load(open(sys.argv[1]))
assert [r["camera"] for r in rows] == ['Gate "west" \\ NO.1', "Yard"], rows
assert rows[0]["jobs"][0]["reason"] == "550 5.1.1 no such mailbox"
assert rows[0]["files"][1]["deleted_at"] == "2026-12-30 03:00:00.000"
PY
for since in "2026-13-01 00:00" "yesterday" "2026-12-24 22:10:05"; do
    status=0
    "$PROGRAM" --events --home "$H" --since "$since" >/dev/null 2>"$WORK/err.txt" || status=$?
    [ "$status" -eq 2 ] || fail "exit status $status for --since $since"
    grep -q "YYYY-MM-DD HH:MM" "$WORK/err.txt" || fail "no message for --since $since"
done
echo "ok"
