#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private test LAN made of Linux network namespaces, for trying JytQoax and
# the extender simulator without hardware and without touching the machine's
# real network. Needs root.
#
#   scripts/lab.sh up [N]        bridge + PC namespace + N device namespaces (default 1)
#   scripts/lab.sh down          removes every namespace of the lab
#   scripts/lab.sh status        lists the lab's namespaces and addresses
#   scripts/lab.sh exec NODE CMD...   runs CMD in pc, br or dK (device K)
#   scripts/lab.sh sim K ARGS...      runs the extender simulator in device K
#   scripts/lab.sh demo [RX] [TX] [--seconds S]   all in one: a lab, RX
#                                receivers and TX transmitters (default 4 and 2)
#                                in the simulator, and JytQoax in the PC
#                                namespace (the window with a display, else
#                                jytqoaxd for jytq); removed when it ends (after
#                                S seconds with --seconds)
#
# Environment: LAB_PREFIX (default jytlab; namespaces are PREFIX-br, PREFIX-pc,
# PREFIX-d1 ...), LAB_SUBNET (first three octets, default 10.77.0), LAB_PC_HOST
# (the PC's host number, default 250), BUILD (build folder, default ./build).
# Every namespace has its end of a veth pair called lab0 on the bridge br0;
# only the PC's lab0 has an address: the devices get theirs from the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${LAB_PREFIX:-jytlab}
subnet=${LAB_SUBNET:-10.77.0}
pchost=${LAB_PC_HOST:-250}
build=${BUILD:-$here/build}
# Set when installed as jytqoax-lab (by the package): the installed programs.
installed=""
if [ -n "$installed" ]; then
  sim=$installed/libexec/jytqoax/extender-sim
  window=$installed/bin/jytqoax
  daemon=$installed/bin/jytqoaxd
else
  sim=$build/tools/extender-sim/extender-sim
  window=$build/JytQoax
  daemon=$build/jytqoaxd
fi

die() { echo "$(basename "$0"): $*" >&2; exit 1; }
need_root() { [ "$(id -u)" -eq 0 ] || die "needs root (network namespaces): run it with sudo"; }
[[ $prefix =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "bad LAB_PREFIX: $prefix"
# How the hints call this script again for the same lab.
name=scripts/lab.sh
[ -z "$installed" ] || name=jytqoax-lab
me=$name
[ "$prefix" = jytlab ] || me="LAB_PREFIX=$prefix $name"
[[ $subnet =~ ^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]] || die "bad LAB_SUBNET: $subnet"

ours() { ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${prefix//./\\.}-(br|pc|d[0-9]+)$" || true; }

node_ns() {
  case "$1" in
    pc|br) echo "$prefix-$1" ;;
    d[0-9]*) echo "$prefix-$1" ;;
    [0-9]*) echo "$prefix-d$1" ;;
    *) die "unknown node $1 (pc, br or dK)" ;;
  esac
}

up() {
  local n=${1:-1}
  [[ $n =~ ^[0-9]+$ ]] && [ "$n" -ge 0 ] && [ "$n" -le 254 ] || die "N must be 0 to 254"
  need_root
  [ -z "$(ours)" ] || die "a lab named $prefix exists: run 'sudo $me down' first"
  trap 'echo "lab.sh: failed, removing the partial lab" >&2; down >/dev/null 2>&1' ERR
  local br="$prefix-br"
  ip netns add "$br"
  ip -n "$br" link set lo up
  ip -n "$br" link add br0 type bridge
  ip -n "$br" link set br0 up
  add_host "$prefix-pc" p0
  ip -n "$prefix-pc" addr add "$subnet.$pchost/24" dev lab0
  local i
  for ((i = 1; i <= n; i++)); do add_host "$prefix-d$i" "p$i"; done
  trap - ERR
  cat <<TEXT
Lab "$prefix" is up: PC namespace $prefix-pc with lab0 = $subnet.$pchost/24,
$n device namespace(s) $prefix-d1 ... on bridge br0 in $prefix-br.

Run the extender simulator in device 1 (see extender-sim --help):
  sudo $me sim 1 --rx name=Lobby --tx mac=02:4a:59:00:01:01,name=Camera &
Run the program in the PC namespace as yourself, not as root (it takes lab0):
  sudo ip netns exec $prefix-pc setpriv --reuid=\$(id -u) --regid=\$(id -g) --init-groups \\
       env DISPLAY=\$DISPLAY XAUTHORITY=\$XAUTHORITY HOME=\$HOME XDG_RUNTIME_DIR=\$XDG_RUNTIME_DIR \\
       $window --interface lab0
A shell inside a namespace:  sudo $me exec pc bash
Remove it all:               sudo $me down
TEXT
}

add_host() {  # namespace, bridge port name
  ip netns add "$1"
  ip -n "$1" link set lo up
  ip -n "$prefix-br" link add "$2" type veth peer name lab0 netns "$1"
  ip -n "$prefix-br" link set "$2" master br0 up
  ip -n "$1" link set lab0 up
}

down() {
  need_root
  local ns
  for ns in $(ours); do
    # Processes still inside would keep the namespace alive: end them first.
    local pids
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
    ip netns delete "$ns"
  done
  echo "lab $prefix removed"
}

status() {
  local ns
  for ns in $(ours); do
    echo "$ns: $(ip -n "$ns" -br addr show dev lab0 2>/dev/null || ip -n "$ns" -br link show type bridge)"
  done
}

demo() {
  local seconds=""
  local args=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --seconds) [ $# -ge 2 ] || die "--seconds needs a number"; seconds=$2; shift 2 ;;
      --seconds=*) seconds=${1#--seconds=}; shift ;;
      *) args+=("$1"); shift ;;
    esac
  done
  [ -z "$seconds" ] || [[ $seconds =~ ^[0-9]+$ && $seconds -ge 1 ]] || die "--seconds must be a number of seconds"
  local rx=${args[0]:-4} tx=${args[1]:-2}
  [[ $rx =~ ^[0-9]+$ && $tx =~ ^[0-9]+$ ]] && [ $((rx + tx)) -ge 1 ] && [ $((rx + tx)) -le 253 ] ||
    die "RX + TX must be 1 to 253"
  need_root
  # The window with a display, else the program without one.
  local program=("$daemon" --interface lab0) what=jytqoaxd
  if [ -x "$window" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then program=("$window" --interface lab0); what=JytQoax; fi
  if [ -z "$installed" ] && { [ ! -x "${program[0]}" ] || [ ! -x "$sim" ]; }; then
    cmake -S "$here" -B "$build" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "$(basename "${program[0]}")" extender-sim jyt-arp-helper
  fi
  [ -x "${program[0]}" ] && [ -x "$sim" ] || die "${program[0]} or $sim is missing"
  up 1 >/dev/null
  trap 'down >/dev/null 2>&1' EXIT INT TERM
  local log
  log=$(mktemp /tmp/jytqoax-sim.XXXXXX.log)
  local devices=()
  [ "$rx" -gt 0 ] && devices+=(--rx "count=$rx,name=Receiver %n,mac=02:4a:59:00:00:01")
  [ "$tx" -gt 0 ] && devices+=(--tx "count=$tx,name=Transmitter %n,mac=02:4a:59:00:01:01")
  ip netns exec "$prefix-d1" "$sim" "${devices[@]}" --log "$log" </dev/null >/dev/null 2>&1 &
  echo "Lab $prefix is up with $rx receiver(s) and $tx transmitter(s); simulator log: $log"
  if [ "$what" = JytQoax ]; then
    echo "JytQoax runs in $prefix-pc (interface lab0); close it to remove the lab."
  else
    echo "jytqoaxd runs in $prefix-pc (interface lab0); try 'jytq devices' as yourself."
    echo "Ctrl+C${seconds:+ (or $seconds s)} ends it and removes the lab."
  fi
  # The program runs as the user who called sudo, with that user's store and
  # display; as root only when root called it.
  local run=()
  if [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ]; then
    local home
    home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
    run=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups env HOME="$home" USER="${SUDO_USER:-}")
    [ ! -d "/run/user/$SUDO_UID" ] || run+=(XDG_RUNTIME_DIR="/run/user/$SUDO_UID")
  fi
  local bound=()
  [ -z "$seconds" ] || bound=(timeout --signal=TERM --kill-after=10 "$seconds")
  ip netns exec "$prefix-pc" "${bound[@]}" "${run[@]}" "${program[@]}" || true
}

cmd=${1:-help}
shift || true
case "$cmd" in
  up) up "$@" ;;
  down) down ;;
  status) status ;;
  exec)
    [ $# -ge 2 ] || die "usage: lab.sh exec NODE CMD..."
    need_root
    ns=$(node_ns "$1"); shift
    exec ip netns exec "$ns" "$@" ;;
  sim)
    [ $# -ge 1 ] || die "usage: lab.sh sim K ARGS..."
    need_root
    ns=$(node_ns "$1"); shift
    [ -x "$sim" ] || die "build first: cmake --build $build --target extender-sim"
    exec ip netns exec "$ns" "$sim" "$@" ;;
  demo) demo "$@" ;;
  *) awk 'NR > 2 && /^#/ {sub(/^# ?/, ""); print; next} NR > 2 {exit}' "$0" | sed "s|scripts/lab.sh|$name|g" ;;
esac
