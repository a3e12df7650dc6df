#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file
# lands where desktops, man and systemd look for it, and that each is valid.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

for f in bin/ombrel share/applications/ombrel.desktop share/man/man1/ombrel.1 \
         lib/systemd/user/ombrel-headless.service; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/ombrel" ] || fail "bin/ombrel is not executable"
"$prefix/bin/ombrel" --version | grep -q '^ombrel ' || fail "installed program does not answer --version"

desktop-file-validate "$prefix/share/applications/ombrel.desktop" ||
    fail "desktop entry is not valid"
grep -qx 'Icon=ombrel' "$prefix/share/applications/ombrel.desktop" || fail "desktop entry names no icon"

for size in 16 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/ombrel.png"
    [ -f "$icon" ] || fail "no ${size}px icon"
    got=$(identify -format '%wx%h %[channels]' "$icon")
    [ "${got%% *}" = "${size}x${size}" ] || fail "icon $icon is $got"
    case "$got" in *a*) ;; *) fail "icon $icon has no transparency ($got)" ;; esac
done

warnings=$(groff -ww -man -z "$prefix/share/man/man1/ombrel.1" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/ombrel.1" 2>&1 >/dev/null || true)
[ -z "$page" ] || fail "man reports: $page"
text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/ombrel.1" | col -b)
for word in --headless --home --camera --status-seconds RETENTION SIGTERM ombrel.ini ombrel.key log.1.txt; do
    grep -q -- "$word" <<<"$text" || fail "man page lacks $word"
done

unit="$prefix/lib/systemd/user/ombrel-headless.service"
grep -qx "ExecStart=$prefix/bin/ombrel --headless" "$unit" || fail "unit does not start the installed program"
if command -v systemd-analyze >/dev/null; then
    # verify checks that ExecStart exists and the unit parses.
    out=$(systemd-analyze --user verify "$unit" 2>&1 || true)
    grep -qi 'error\|invalid\|unknown' <<<"$out" && fail "systemd-analyze: $out"
fi
# An installed copy keeps its files in the user's data folder, never in bin/.
user_home=$(mktemp -d)
trap 'rm -rf "$prefix" "$user_home"' EXIT
HOME=$user_home XDG_DATA_HOME= OMBREL_HOME= timeout -s TERM 4 \
    "$(dirname "$0")/../with-xvfb.sh" "$prefix/bin/ombrel" --test-cameras 1 >/dev/null 2>&1 || true
[ -f "$user_home/.local/share/ombrel/log.txt" ] || fail "installed program kept no log in ~/.local/share/ombrel"
[ ! -e "$prefix/bin/log.txt" ] && [ ! -e "$prefix/bin/ombrel.ini" ] || fail "installed program wrote into bin/"
echo "install test passed"
