#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a firmware image that the extender simulator takes, for trying
# upgrades without hardware: one block with the "jyt-os" header (version word,
# vendor and product ID, little-endian) and filler up to the size asked for.
#
#   make-test-image.sh OUT [fw=2.1.4.4] [vid=0x1B3F] [pid=0x2008] [size=65536]
#
# The defaults are the simulator's own vendor and product and a version one
# above its default (2.1.4.3), so a simulated device takes it as an upgrade.
# Check it with: jytq firmware inspect OUT
set -euo pipefail

usage() { sed -n '6,11s/^# \{0,1\}//p' "$0" >&2; exit 2; }
[ $# -ge 1 ] || usage
out=$1
shift
fw=2.1.4.4 vid=0x1B3F pid=0x2008 size=65536
for arg in "$@"; do
  case "$arg" in
    fw=*) fw=${arg#fw=} ;;
    vid=*) vid=${arg#vid=} ;;
    pid=*) pid=${arg#pid=} ;;
    size=*) size=${arg#size=} ;;
    *) echo "make-test-image.sh: unknown argument: $arg" >&2; usage ;;
  esac
done

number() {  # name, text, maximum: a decimal or 0x number within range
  [[ $2 =~ ^(0[xX][0-9a-fA-F]+|[0-9]+)$ ]] && [ $(($2)) -le "$3" ] ||
    { echo "make-test-image.sh: bad $1: $2" >&2; exit 2; }
}
# The version word as the simulator reads fw=A.B.C.D: A | B << 12 | C << 16 | D << 24.
if [[ $fw =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)$ ]]; then
  a=$((10#${BASH_REMATCH[1]})) b=$((10#${BASH_REMATCH[2]})) c=$((10#${BASH_REMATCH[3]})) d=$((10#${BASH_REMATCH[4]}))
  [ $a -le 4095 ] && [ $b -le 15 ] && [ $c -le 255 ] && [ $d -le 255 ] ||
    { echo "make-test-image.sh: bad fw: $fw" >&2; exit 2; }
  word=$((a | b << 12 | c << 16 | d << 24))
else
  number fw "$fw" 4294967295
  word=$((fw))
fi
number vid "$vid" 4294967295
number pid "$pid" 4294967295
number size "$size" 268435456
[ $((size)) -ge 64 ] || { echo "make-test-image.sh: size must be at least 64 (the header)" >&2; exit 2; }
size=$((size))

le32() {  # the four bytes of a 32-bit number, low byte first, as printf escapes
  local v=$(($1)) i s=
  for i in 0 1 2 3; do s+=$(printf '\\%03o' $(((v >> (8 * i)) & 255))); done
  printf '%s' "$s"
}
zeros() { head -c "$1" /dev/zero; }

tmp=$(mktemp "$out.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
  printf 'jyt-os'; zeros 6                 # name, 12 bytes
  printf "$(le32 "$size")"; zeros 8       # block length at 12
  printf "$(le32 "$word")"; zeros 28      # version word at 24
  printf "$(le32 "$vid")"                 # vendor ID at 56
  printf "$(le32 "$pid")"                 # product ID at 60
  head -c $((size - 64)) /dev/zero | tr '\0' '\245'
} >"$tmp"
chmod 0644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "$out: $size bytes, version word $(printf '0x%08X' "$word"), vendor $(printf '0x%04X' $((vid))), product $(printf '0x%04X' $((pid)))"
