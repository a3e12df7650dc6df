# Sourced by the program tests.

# wait_for SECONDS COMMAND... runs the command until it succeeds; false once
# the seconds have passed.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

# The reason, and the end of the program's log when $H is its folder. A
# script with more to show defines its own fail after sourcing this file.
fail() {
    echo "FAIL: $*" >&2
    [ -n "${H:-}" ] && [ -f "$H/log.txt" ] && tail -n 30 "$H/log.txt" >&2
    exit 1
}
