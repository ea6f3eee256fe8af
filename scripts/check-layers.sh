#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the product's layering (docs/architecture.md): a file includes only
# folders at its own layer or below. Prints each include that points up and
# fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Bottom to top. A folder may include itself and anything listed before it.
layers=(common store model net devices walls manage scenes control http mqtt uikit res devices/ui walls/ui manage/ui app app/ui)

rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}

# The folder a path belongs to: ui/ subfolders are layers of their own.
folder() {
    case "$1" in
        */ui/*) echo "${1%%/ui/*}/ui" ;;
        res/*) echo res ;;
        *) echo "${1%%/*}" ;;
    esac
}

bad=0
while IFS= read -r file; do
    from=$(folder "$file")
    rf=$(rank "$from")
    [ "$rf" -ge 0 ] || continue
    while IFS= read -r inc; do
        to=$(folder "$inc")
        rt=$(rank "$to")
        [ "$rt" -ge 0 ] || continue
        if [ "$rt" -gt "$rf" ]; then
            echo "$file includes $inc: $to is above $from"
            bad=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -- '*.h' '*.cpp' | grep -E "^($(IFS='|'; echo "${layers[*]}"))/")

if [ "$bad" -ne 0 ]; then
    echo "layers: includes point up"
    exit 1
fi
echo "layers: every include points down"
