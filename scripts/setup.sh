#!/usr/bin/env bash
# Installs the Debian 12 packages that JytQoax needs to build, run and test.
# Does nothing when they are all present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev   # Qt 6 Widgets, moc, offscreen platform
  libsqlite3-dev sqlite3                      # the store
  libgtest-dev libgmock-dev googletest        # tests
  libbenchmark-dev                            # benchmarks
  clang libclang-rt-14-dev                    # fuzz targets (libFuzzer)
  fonts-dejavu-core fonts-liberation2         # fonts for the dialogs and offscreen tests
  iproute2 util-linux libcap2-bin             # ip netns for the test lab, setpriv, setcap
  xdg-utils                                   # opening web links
  nlohmann-json3-dev                          # JSON of the control interface and jytq
  bash-completion                             # jytq's completion (tested)
  pandoc help2man groff-base                  # man pages
  dpkg-dev file lintian                       # the Debian package and its checks
  desktop-file-utils appstream                # validators of the desktop entry and metainfo
  imagemagick                                 # scripts/screenshots.sh: README pictures
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
