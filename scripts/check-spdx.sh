#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file (C++, shell, CMake) names its licence in one
# SPDX-License-Identifier line at its top (after a #! line).
# Usage: scripts/check-spdx.sh [--fix]   (--fix adds the line where missing)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tag="SPDX-License-Identifier: GPL-3.0-or-later"
fix=0
[ "${1:-}" = --fix ] && fix=1
cd "$here"
missing=0
while IFS= read -r f; do
  case $f in
    *.cpp|*.h) line="// $tag" ;;
    *) line="# $tag" ;;
  esac
  first=$(head -n 1 "$f")
  want=1
  case $first in '#!'*) want=2 ;; esac
  [ "$(sed -n "${want}p" "$f")" = "$line" ] && continue
  if [ $fix = 1 ]; then
    if [ $want = 2 ]; then sed -i "1a $line" "$f"; else sed -i "1i $line" "$f"; fi
  else
    echo "$f: no '$line' at line $want"
    missing=1
  fi
done < <(git ls-files --cached --others --exclude-standard -- \
           '*.cpp' '*.h' '*.sh' '*.cmake' '*CMakeLists.txt' .ci/run 2>/dev/null ||
         find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' \
           -o -name '*.cmake' -o -name CMakeLists.txt \) -print)
exit $missing
