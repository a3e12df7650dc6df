# Sourced by the program tests: wait_for SECONDS COMMAND... runs the command
# until it succeeds; false once the seconds have passed.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}
