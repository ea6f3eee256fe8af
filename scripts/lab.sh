#!/usr/bin/env bash
# A private test LAN made of Linux network namespaces, for trying JytQoax and
# the extender simulator without hardware and without touching the machine's
# real network. Needs root.
#
#   scripts/lab.sh up [N]        bridge + PC namespace + N device namespaces (default 1)
#   scripts/lab.sh down          removes every namespace of the lab
#   scripts/lab.sh status        lists the lab's namespaces and addresses
#   scripts/lab.sh exec NODE CMD...   runs CMD in pc, br or dK (device K)
#   scripts/lab.sh sim K ARGS...      runs the extender simulator in device K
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

die() { echo "lab.sh: $*" >&2; exit 1; }
need_root() { [ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"; }
[[ $prefix =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "bad LAB_PREFIX: $prefix"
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
  [ -z "$(ours)" ] || die "a lab named $prefix exists: run 'scripts/lab.sh down' first"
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
  scripts/lab.sh sim 1 --rx name=Lobby --tx mac=02:4a:59:00:01:01,name=Camera
Run the program in the PC namespace (choose the interface lab0):
  ip netns exec $prefix-pc $build/JytQoax
  (or the connection test driver: scripts/lab.sh exec pc $build/tools/lab-server/lab-server)
A shell inside a namespace:  scripts/lab.sh exec pc bash
Remove it all:               scripts/lab.sh down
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
    [ -x "$build/tools/extender-sim/extender-sim" ] || die "build first: cmake --build $build --target extender-sim"
    exec ip netns exec "$ns" "$build/tools/extender-sim/extender-sim" "$@" ;;
  *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' ;;
esac
