#!/usr/bin/env bash
# Ombrel's two entry points:
#   ./build.sh run [options]   install what is missing, build, start the program
#   ./build.sh test            install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
    libfox-1.6-dev libxext-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
    libv4l-dev v4l-utils libzip-dev zip unzip libcurl4-openssl-dev curl libssl-dev openssl ca-certificates
    libsdl2-dev libfreetype-dev libfontconfig-dev libjpeg-dev libjpeg-turbo-progs fonts-liberation2
    xvfb xauth x11-apps x11-utils openbox imagemagick xdotool xdg-utils python3-aiosmtpd python3-pyftpdlib
    desktop-file-utils man-db groff-base bsdextrautils zlib1g-dev
    python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-ugly
    libgtest-dev libbenchmark-dev
    libopencv-video-dev libopencv-imgproc-dev
    libsqlite3-dev sqlite3
    libcpp-httplib-dev nlohmann-json3-dev
    chromium
    libmosquitto-dev mosquitto mosquitto-clients
)
BUILD_DIR=build
FUZZ_DIR=build-fuzz
TSAN_DIR=build-tsan
ASAN_DIR=build-asan
FUZZ_SECONDS=${OMBREL_FUZZ_SECONDS:-20}

install_missing_packages() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

ncpu() { nproc 2>/dev/null || echo 2; }

# The browser tests drive Debian's chromium with playwright-core, which
# brings no browser of its own: installed from its lock file into the test's
# folder. Node and npm come from Debian when the machine has none.
install_browser_driver() {
    if ! command -v npm >/dev/null; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
    fi
    npm ci --prefix tests/web/browser --no-audit --no-fund --loglevel=error
}

# Everything, or only the targets named (the program for "run").
build_main() {
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    cmake --build "$BUILD_DIR" -j "$(ncpu)" "${targets[@]}"
}

# Threaded code is run once more under ThreadSanitizer: the test binaries
# listed in tests/tsan-tests.txt, each on its own Xvfb so the window tests
# run too. A line is a binary and its arguments; VAR=value words before the
# binary set its environment (the screen and window manager of Xvfb).
tsan_lines() { grep -v -e '^#' -e '^[[:space:]]*$' tests/tsan-tests.txt; }

tsan_target_of() {
    local words word
    read -r -a words <<<"$1"
    for word in "${words[@]}"; do
        [[ "$word" == *=* ]] || { echo "$word"; return; }
    done
}

run_tsan_tests() {
    [ -s tests/tsan-tests.txt ] || return 0
    local targets line
    targets=$(tsan_lines | while read -r line; do tsan_target_of "$line"; done | sort -u | xargs)
    [ -n "$targets" ] || return 0
    CC=clang CXX=clang++ cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOMBREL_SANITIZE=thread -DOMBREL_BENCH=OFF >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$TSAN_DIR" -j "$(ncpu)" --target $targets
    local words envs target binary
    while read -r -a words; do
        envs=()
        while [[ "${words[0]}" == *=* ]]; do
            envs+=("${words[0]}")
            words=("${words[@]:1}")
        done
        target=${words[0]}
        binary=$(find "$TSAN_DIR/tests" -type f -name "$target" -perm -u+x | head -1)
        echo "ThreadSanitizer: ${words[*]}"
        env "${envs[@]}" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            tests/with-xvfb.sh "$binary" --gtest_brief=1 "${words[@]:1}" </dev/null
    done < <(tsan_lines)
}

# Every test runs once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer: a use-after-free, an overflow, undefined
# behaviour or a leak fails the test command.
run_asan_tests() {
    CC=clang CXX=clang++ cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOMBREL_SANITIZE=address,undefined -DOMBREL_BENCH=OFF >/dev/null
    cmake --build "$ASAN_DIR" -j "$(ncpu)"
    echo "AddressSanitizer and UndefinedBehaviorSanitizer: every test"
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir "$ASAN_DIR" --output-on-failure -j "$(ncpu)"
}

# Each libFuzzer target runs for a bounded time; a crash or sanitizer report fails.
run_fuzzers() {
    [ -f fuzz/CMakeLists.txt ] || return 0
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF >/dev/null
    cmake --build "$FUZZ_DIR" -j "$(ncpu)"
    for fuzzer in "$FUZZ_DIR"/fuzz/fuzz_*; do
        [ -x "$fuzzer" ] || continue
        local name corpus
        name=$(basename "$fuzzer")
        corpus="$FUZZ_DIR/corpus/$name"
        mkdir -p "$corpus"
        echo "Fuzzing $name for ${FUZZ_SECONDS}s"
        "$fuzzer" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$corpus" "fuzz/seeds/$name" \
            2>"$FUZZ_DIR/$name.log" || { tail -50 "$FUZZ_DIR/$name.log"; return 1; }
    done
}

has_v4l2_device() { compgen -G "/dev/video*" >/dev/null; }

case "${1:-}" in
run)
    shift
    install_missing_packages
    build_main ombrel
    args=("$@")
    has_v4l2_device || args=(--test-cameras 2 --open-all "${args[@]}")
    exec "$BUILD_DIR/src/app/ombrel" "${args[@]}"
    ;;
test)
    install_missing_packages
    install_browser_driver
    start=$(date +%s)
    build_main
    # Inside the test command a window test without a display fails.
    export OMBREL_REQUIRE_DISPLAY=1
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(ncpu)"
    run_tsan_tests
    run_asan_tests
    run_fuzzers
    echo "All tests passed in $(($(date +%s) - start)) s."
    ;;
*)
    echo "usage: $0 run [program options] | test" >&2
    exit 2
    ;;
esac
