#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the system service's unit file: systemd-analyze verify finds nothing
# wrong, and systemd-analyze security (offline) scores its exposure at most
# 4.0. No unit is started.
# Usage: scripts/check-unit.sh UNIT [JYTQOAXD [MANPATH]]
#   UNIT      the unit, installed or its template res/linux/system.service.in
#   JYTQOAXD  the program it then runs (default: the one it names)
#   MANPATH   where its Documentation= pages are; without it their absence
#             is the only complaint allowed
set -euo pipefail
unit_in=$1
daemon=${2:-}
[ -z "$daemon" ] || daemon=$(realpath "$daemon")
manpath=${3:-}
max=4.0
fail() { echo "check-unit: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (package systemd)"
scratch=$(mktemp -d /tmp/jytunit.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
unit=$scratch/jytqoax.service
sed -e "s|@JYT_BINDIR@|/usr/bin|" -e "s|@JYT_GROUP@|jytqoax|g" \
    -e "s|@JYT_SYSTEM_SOCKET@|/run/jytqoax/control.sock|g" "$unit_in" >"$unit"
if [ -n "$daemon" ]; then
  # The unit runs the jytqoaxd given (a build's, an unpacked package's).
  ln -s "$daemon" "$scratch/jytqoaxd"
  sed -i "s|^ExecStart=[^ ]*|ExecStart=$scratch/jytqoaxd|" "$unit"
fi
! grep -qE '@[A-Z_]+@' "$unit" || fail "unit template values left: $(grep -E '@[A-Z_]+@' "$unit")"

rc=0
MANPATH=${manpath:-/nonexistent} systemd-analyze verify "$unit" >"$scratch/verify" 2>&1 || rc=$?
if [ -n "$manpath" ]; then
  [ $rc -eq 0 ] && [ ! -s "$scratch/verify" ] || { cat "$scratch/verify"; fail "systemd-analyze verify failed"; }
else
  complaints=$(grep -v "Command 'man [a-z-]*([0-9])' failed" "$scratch/verify" || true)
  [ -z "$complaints" ] || { echo "$complaints"; fail "systemd-analyze verify failed"; }
fi
echo "verified: $(grep '^ExecStart=' "$unit")"

systemd-analyze security --offline=true --threshold=40 "$unit" >"$scratch/security" 2>&1 || {
  grep -E '✗|Overall' "$scratch/security"
  fail "exposure above $max"
}
level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security")
[ -n "$level" ] || { cat "$scratch/security"; fail "no exposure level"; }
awk -v l="$level" -v m="$max" 'BEGIN {exit !(l <= m)}' || fail "exposure $level, above $max"
# What it still allows, for the reader.
grep '✗' "$scratch/security" | sed 's/  */ /g' || true
echo "exposure $level (at most $max)"
