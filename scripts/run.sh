#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds JytQoax and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" run
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target JytQoax jyt-arp-helper 2>/dev/null \
  || cmake --build "$here/build" -j"$(nproc)" --target JytQoax
# The ARP helper alone carries CAP_NET_RAW (raw ARP probes); without it JytQoax
# probes through the kernel's neighbour table instead.
helper="$here/build/jyt-arp-helper"
if [ -x "$helper" ]; then
  setcap cap_net_raw+ep "$helper" 2>/dev/null || sudo -n setcap cap_net_raw+ep "$helper" 2>/dev/null || true
fi
exec "$here/build/JytQoax" "$@"
