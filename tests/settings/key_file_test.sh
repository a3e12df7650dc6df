#!/usr/bin/env bash
# Runs the built program without a display with a key file that other users
# can read: it is still used, and the operator is told once on the terminal
# and once in the log. An owner-only key file gives no such word.
set -euo pipefail
PROGRAM=$(realpath "$1")
DATA=$(realpath "$2")
WORK=$(mktemp -d /tmp/ombrel-keyfile-XXXXXX)
PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# run MODE: the program with a key file of that mode, until it has started.
run() {
    H="$WORK/$1"
    mkdir -p "$H"
    cp "$DATA/custom.key" "$H/ombrel.key"
    chmod "$1" "$H/ombrel.key"
    printf '[Test camera   NO.1]\r\nDETECT=0\r\n' >"$H/ombrel.ini"
    "$PROGRAM" --headless --home "$H" --test-cameras 1 >"$H/out.txt" 2>&1 &
    PID=$!
    local end=$((SECONDS + 15))
    until grep -q "started without a display" "$H/log.txt" 2>/dev/null; do
        [ $SECONDS -lt $end ] || fail "mode $1: the program did not start"
        sleep 0.2
    done
    sleep 0.5
    kill -TERM "$PID" 2>/dev/null || true
    wait "$PID" || true
    PID=
}

warning="Key file $WORK/%s/ombrel.key: other users can read or change it (mode %s)"
for mode in 0644 0660; do
    run "$mode"
    # shellcheck disable=SC2059
    line=$(printf "$warning" "$mode" "$mode")
    [ "$(grep -cF "$line" "$H/out.txt")" -eq 1 ] || fail "mode $mode: not told once: $(cat "$H/out.txt")"
    [ "$(grep -cF "$line" "$H/log.txt")" -eq 1 ] || fail "mode $mode: not logged once"
    if grep -q "stored passwords cannot be used" "$H/log.txt"; then fail "mode $mode: key file refused"; fi
done
run 0600
if grep -qF "ombrel.key:" "$H/out.txt" "$H/log.txt"; then fail "owner-only key file warned about"; fi
echo "key file checks passed"
