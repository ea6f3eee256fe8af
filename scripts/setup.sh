#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that JytQoax needs, and does nothing when
# they are all present (and axe-core from the npm registry for the tests):
#   scripts/setup.sh run    what building and running the program needs (run.sh)
#   scripts/setup.sh        that and the test stack: sanitizers, fuzzing, lab,
#                           man pages, package checks, screenshots (test.sh)
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev   # Qt 6 Widgets, moc
  libsqlite3-dev                              # the store
  libgtest-dev libgmock-dev googletest        # configured with every build
  nlohmann-json3-dev                          # JSON of the control interface and jytq
  libsystemd-dev                              # jytqoaxd's readiness notification (sd_notify)
  libboost1.81-dev libssl-dev                 # the network API: Beast/Asio, TLS, token hashes
  libmosquitto-dev                            # the MQTT bridge
  libargon2-dev                               # the web page's password hash (Argon2id)
  fonts-dejavu-core                           # the dialogs' font
  libcap2-bin                                 # setcap for the ARP helper
  xdg-utils                                   # opening web links
  dpkg-dev                                    # the changelog's version and date, hardening flags
)
if [ "${1:-test}" != run ]; then
  packages+=(
    sqlite3                                   # inspecting the store in tests
    libbenchmark-dev                          # benchmarks
    clang libclang-rt-14-dev                  # fuzz targets (libFuzzer)
    fonts-liberation2                         # fonts for the offscreen tests
    iproute2 util-linux                       # ip netns for the test lab, setpriv
    bash-completion                           # jytq's completion (tested)
    pandoc help2man groff-base                # man pages
    file lintian                              # the Debian package and its checks
    desktop-file-utils appstream              # validators of the desktop entry and metainfo
    imagemagick                               # scripts/screenshots.sh: README pictures
    curl openssl                              # the network API's lab tests (requests, test certificates)
    mosquitto mosquitto-clients               # the MQTT bridge's lab tests (a broker in the lab, its clients)
    python3-yaml python3-jsonschema           # the control schema, docs/openapi.yaml and the scenes file checked
    chromium chromium-driver python3-selenium # the web page's browser test (headless, in the lab)
  )
  # npm fetches axe-core for the web page's accessibility audit. A machine
  # whose Node.js comes with its own npm keeps it: Debian's npm conflicts
  # with such a nodejs package.
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test stack's one package from the npm registry: axe-core, which the web
# page's browser test loads into the page (tests/lab/web_page_test.cpp looks
# for it in JYT_AXE_PREFIX, by default ~/.cache/jytqoax-axe).
if [ "${1:-test}" != run ]; then
  axe="${JYT_AXE_PREFIX:-$HOME/.cache/jytqoax-axe}"
  if [ ! -f "$axe/node_modules/axe-core/axe.min.js" ]; then
    echo "Installing axe-core into $axe"
    npm install --no-audit --no-fund --prefix "$axe" axe-core@4 >/dev/null
  fi
fi
