#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Refreshes the README's pictures (docs/screenshots/*.png) from the screenshots
# that the GUI tests (and the web page's browser test) save in build/screenshots/, so they show the program as it
# is, and rewrites the README's screenshot block to list the pictures there are.
# Runs the GUI tests first (the lab ones too when root: they give the Device
# page its real devices). Usage: scripts/screenshots.sh [--no-tests] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
run_tests=1
[ "${1:-}" = --no-tests ] && { run_tests=0; shift; }
build=${1:-$here/build}
shots="$build/screenshots"
out="$here/docs/screenshots"

if [ $run_tests = 1 ]; then
  "$here/scripts/setup.sh"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)"
  (cd "$build" && ctest -L gui --output-on-failure -j"$(nproc)")
fi

# README picture | caption | screenshots of the GUI tests, best first (shell
# patterns in build/screenshots/, without .png). The first one that exists wins.
table=(
  "device-page|The Device page with a receiver from the simulator|device_page_lab device_page_receiver_panel device_page_filled"
  "wall-editor|A standard wall editor with its receivers placed|standard_wall_lab_composed standard_wall_composed standard_wall* wall_editor* customized_wall_editor mirror_wall_editor"
  "management-page|The Management page with walls of all three kinds bound to a transmitter|management_lab_bound management_page_walls management_page* management_*"
  "web-routing-tablet|The web page's routing matrix on a tablet (820 x 1180)|web-routing-820x1180"
  "web-routing-phone|The web page's routing on a phone: a source chooser per receiver (390 x 844)|web-routing-390x844"
)

mkdir -p "$out"
block=""
missing=()
shopt -s nullglob
for row in "${table[@]}"; do
  IFS='|' read -r name caption patterns <<<"$row"
  src=""
  for p in $patterns; do
    for f in "$shots"/$p.png; do [ -f "$f" ] && { src=$f; break 2; }; done
  done
  if [ -z "$src" ]; then
    missing+=("$name")
    [ -f "$out/$name.png" ] || continue
    echo "$name: no screenshot from the tests; keeping docs/screenshots/$name.png"
  else
    # Small: no metadata, best compression; at most 900 pixels wide, so text stays sharp.
    convert "$src" -resize '900x>' -strip -define png:compression-level=9 "$out/$name.png"
    echo "$name: $(basename "$src") -> docs/screenshots/$name.png ($(stat -c %s "$out/$name.png") bytes)"
  fi
  block+="![${caption}](docs/screenshots/${name}.png)"$'\n\n'
done

# The block between the two markers in the README lists the pictures.
readme="$here/README.md"
begin='<!-- screenshots: written by scripts/screenshots.sh -->'
end='<!-- end of screenshots -->'
if grep -qF "$begin" "$readme"; then
  BLOCK="$block" BEGIN_MARK="$begin" END_MARK="$end" perl -0pi -e \
    's/(\Q$ENV{BEGIN_MARK}\E\n).*?(\Q$ENV{END_MARK}\E)/$1\n$ENV{BLOCK}$2/s' "$readme"
fi
[ ${#missing[@]} -eq 0 ] || echo "no screenshot from the GUI tests yet for: ${missing[*]}"
