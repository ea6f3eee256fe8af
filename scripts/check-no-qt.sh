#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that a program neither links nor loads a Qt library: none among the
# libraries it needs (readelf), none among those the loader brings in with
# them (ldd). (The lab test of jytqoaxd also reads a running one's mappings,
# which would show a library opened later.)
# Usage: scripts/check-no-qt.sh PROGRAM
set -euo pipefail
program=$1
fail() { echo "check-no-qt: $*" >&2; exit 1; }
[ -x "$program" ] || fail "$program is no program"
needed=$(readelf -dW "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "$program needs no library at all: not a dynamic program?"
! grep -i 'qt' <<<"$needed" || fail "$program links Qt"
loaded=$(ldd "$program")
! grep -i 'libqt' <<<"$loaded" || fail "$program loads Qt through its libraries"
echo "$(basename "$program") needs $(tr '\n' ' ' <<<"$needed")- no Qt"
