#!/usr/bin/env bash
# The real tree keeps its layers, and the check itself catches an upward
# include and a folder outside the order.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_layers.sh"
"$check" "$1"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/settings" "$tmp/ui/dtp" "$tmp/base"
printf '#include "base/Log.h"\n#include "CIniFile.h"\n' >"$tmp/settings/ok.cpp"
printf '#include "settings/CIniFile.h"\n#include "motion/CMotionAlarm.h"\n' >"$tmp/ui/dtp/ok.cpp"
"$check" "$tmp" >/dev/null || { echo "self-check: allowed includes refused"; exit 1; }

printf '  #  include "ui/CMainWnd.h"\n' >"$tmp/settings/up.cpp"
if "$check" "$tmp" >/dev/null; then echo "self-check: upward include not caught"; exit 1; fi
rm "$tmp/settings/up.cpp"

mkdir -p "$tmp/stray" && printf '\n' >"$tmp/stray/a.h"
if "$check" "$tmp" >/dev/null; then echo "self-check: unknown folder not caught"; exit 1; fi
echo "layers kept"
