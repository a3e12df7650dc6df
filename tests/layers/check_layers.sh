#!/usr/bin/env bash
# Fails when a source file includes a header from a folder its own layer may
# not use. Usage: check_layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

# What each top folder may include besides itself, lowest layer first.
declare -A allowed=(
    [base]=""
    [events]="base"
    [settings]="base"
    [record]="base events settings"
    [capture]="base settings record"
    [net]="base events settings"
    [motion]="base events settings record capture net display"
    [display]="base settings record capture"
    [session]="base events settings record capture net motion display"
    [web]="base events settings record capture net motion display session"
    [mqtt]="base events settings record capture net motion display session"
    [ui]="base events settings record capture net motion display session web mqtt"
    [app]="base events settings record capture net motion display session web mqtt ui"
)

status=0
while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    layer=${rel%%/*}
    if [ -z "${allowed[$layer]+set}" ]; then
        echo "$rel: folder '$layer' has no place in the layer order"
        status=1
        continue
    fi
    while IFS= read -r used; do
        [ "$used" = "$layer" ] && continue
        case " ${allowed[$layer]} " in
        *" $used "*) ;;
        *)
            echo "$rel: $layer may not include $used/"
            status=1
            ;;
        esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([A-Za-z0-9_]*\)\/.*/\1/p' "$file" | sort -u)
done < <(find "$src" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
exit $status
