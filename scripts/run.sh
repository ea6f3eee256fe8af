#!/usr/bin/env bash
# Installs what is missing, builds JytQoax and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target JytQoax jyt-arp-helper 2>/dev/null \
  || cmake --build "$here/build" -j"$(nproc)" --target JytQoax
exec "$here/build/JytQoax" "$@"
