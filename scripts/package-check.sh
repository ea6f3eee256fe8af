#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages (jytqoaxd, jytqoax, jytqoax-lab) from a build
# folder and checks them as a user would meet them:
#   1. cpack -G DEB, their dependencies (apt-get --simulate), lintian
#      --pedantic (no errors, no warnings); the packages made again from the
#      same build after every installed file got a new time must be the same
#      bytes; a server install (jytqoaxd alone) pulls no Qt package;
#   2. each package's file list against the expected one;
#   3. unpacked into a scratch root: the desktop entry and the metainfo
#      validators, the user service, the system service (verify, exposure),
#      the man pages through groff, hardening, stripped programs with debug
#      files in the build, jytqoaxd without Qt;
#   4. as root, installed with dpkg: the group and system user jytqoax, the
#      helper root:jytqoax 0754 (statoverride) with cap_net_raw+ep, the
#      settings file as a conffile; jytqoax-lab runs a bounded demo from the
#      installed packages; after the start checks below, purged: no file,
#      statoverride, user, group or /var/lib/jytqoax may be left;
#   5. the unpacked program started headless, as nobody, inside a network
#      namespace that this script creates and removes: it must find its UI
#      texts and its ARP helper in the scratch root, probe through the helper,
#      answer the installed jytq and stop cleanly on SIGTERM (jytqoaxd
#      alike); then the window
#      (offscreen) as the menu entry starts it; the installed one as a user
#      outside the group (told how to join) and as a member (raw probing).
#      Needs root; skipped without it.
# Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
# The application ID as this build was configured (one setting, CMakeLists.txt).
app_id=$(sed -n 's/^JYT_APP_ID:STRING=//p' "$build/CMakeCache.txt")
[ -n "$app_id" ] || { echo "package check: no JYT_APP_ID in $build/CMakeCache.txt" >&2; exit 1; }
fail() { echo "package check: $*" >&2; exit 1; }

scratch=$(mktemp -d /tmp/jytpkg.XXXXXX)
ns=""
installed=0
packages=(jytqoaxd jytqoax jytqoax-lab)
ours=()  # the packages this run installed
lab_prefix=jytpkl$$
cleanup() {
  # Only what this run installed.
  if [ "$installed" = 1 ]; then dpkg --purge "${ours[@]}" >/dev/null 2>&1 || true; fi
  if ip netns list 2>/dev/null | grep -q "^$lab_prefix-"; then
    for n in $(ip netns list | awk '{print $1}' | grep "^$lab_prefix-"); do
      ip netns pids "$n" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
      ip netns del "$n" 2>/dev/null || true
    done
  fi
  if [ -n "$ns" ]; then
    for n in "$ns" "${ns}p"; do
      ip netns pids "$n" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
      ip netns del "$n" 2>/dev/null || true
    done
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "-- cpack"
rm -f "$build"/jytqoax*_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
declare -A deb
for p in "${packages[@]}"; do
  deb[$p]=$(ls "$build/${p}_"*.deb 2>/dev/null) || fail "no package $p"
  echo "$(basename "${deb[$p]}"): $(stat -c %s "${deb[$p]}") bytes; Depends: $(dpkg-deb -f "${deb[$p]}" Depends)"
done
# The window and the lab run on the server package of the same version.
version=$(dpkg-deb -f "${deb[jytqoaxd]}" Version)
for p in jytqoax jytqoax-lab; do
  dpkg-deb -f "${deb[$p]}" Depends | grep -qF "jytqoaxd (= $version)" || fail "$p does not depend on jytqoaxd (= $version)"
done

# Packaging is reproducible: every time in the archive is the release's
# (SOURCE_DATE_EPOCH from the changelog), not a file's. The same build,
# packaged again after its files were touched, gives the same bytes.
mkdir "$scratch/first"
for p in "${packages[@]}"; do mv "${deb[$p]}" "$scratch/first/"; done
sleep 1
for f in JytQoax jytqoaxd jytq jyt-arp-helper tools/extender-sim/extender-sim English.ini packaging/*; do
  if [ -f "$build/$f" ]; then touch "$build/$f"; fi
done
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed again"; }
for p in "${packages[@]}"; do
  cmp "$scratch/first/$(basename "${deb[$p]}")" "${deb[$p]}" || fail "two packagings of $p differ"
done
echo "packaged twice: the same bytes"

apt-get install --simulate "${deb[@]}" >"$scratch/apt.log" 2>&1 \
  || { cat "$scratch/apt.log"; fail "the packages' dependencies cannot be met"; }
# A server install pulls no Qt: the whole closure of jytqoaxd's dependencies
# (not only what this machine lacks) holds no Qt package.
apt-get install --simulate "${deb[jytqoaxd]}" >"$scratch/apt.log" 2>&1 \
  || { cat "$scratch/apt.log"; fail "jytqoaxd's dependencies cannot be met alone"; }
deps=$(dpkg-deb -f "${deb[jytqoaxd]}" Depends | tr ',' '\n' | sed 's/[(|].*//; s/ //g' | grep .)
# shellcheck disable=SC2086  # a list of package names
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
            --no-enhances $deps | grep -v '^ ' | sort -u)
[ -n "$closure" ] || fail "no dependency closure of jytqoaxd"
! grep -iE '^(lib)?qt' <<<"$closure" || fail "a server install of jytqoaxd pulls Qt"
echo "jytqoaxd alone: $(wc -l <<<"$closure") packages in its dependency closure, none of Qt"

echo "-- lintian"
for p in "${packages[@]}"; do
  lint_rc=0
  lintian --pedantic --fail-on error,warning "${deb[$p]}" >"$scratch/lintian.txt" 2>&1 || lint_rc=$?
  grep -v 'root privileges' "$scratch/lintian.txt" || true
  [ $lint_rc -eq 0 ] || fail "lintian reports errors or warnings for $p"
done

echo "-- file lists"
expected() {
  case $1 in
    jytqoaxd)
      echo etc/jytqoax/jytqoax.conf
      echo lib/systemd/system/jytqoax.service
      echo usr/bin/jytqoaxd
      echo usr/bin/jytq
      echo usr/libexec/jytqoax/jyt-arp-helper
      echo usr/share/bash-completion/completions/jytq
      echo usr/share/jytqoax/English.ini
      for f in "$here"/web/*; do echo "usr/share/jytqoax/web/$(basename "$f")"; done
      echo usr/share/man/man1/jytq.1.gz
      echo usr/share/man/man1/jytqoaxd.1.gz ;;
    jytqoax)
      echo usr/bin/jytqoax
      echo "usr/lib/systemd/user/jytqoax@.service"
      echo usr/share/applications/$app_id.desktop
      for f in user-guide.md control.md metrics.md http.md mqtt.md openapi.yaml scenes-file.md scenes-file.schema.json; do echo usr/share/doc/jytqoax/$f; done
      echo usr/share/doc/jytqoax/examples/lobby.qoa
      echo usr/share/doc/jytqoax/examples/scenes.json
      echo usr/share/doc/jytqoax/examples/make-test-image.sh
      for f in "$here"/docs/screenshots/*.png; do echo "usr/share/doc/jytqoax/screenshots/$(basename "$f")"; done
      for s in 16 22 24 32 48 64 128 256; do echo usr/share/icons/hicolor/${s}x$s/apps/$app_id.png; done
      echo usr/share/icons/hicolor/scalable/apps/$app_id.svg
      echo usr/share/man/man1/jytqoax.1.gz
      echo usr/share/metainfo/$app_id.metainfo.xml ;;
    jytqoax-lab)
      echo usr/bin/jytqoax-lab
      echo usr/libexec/jytqoax/extender-sim
      echo usr/share/man/man1/jytqoax-lab.1.gz ;;
  esac
  for f in changelog.gz copyright; do echo "usr/share/doc/$1/$f"; done
  # Without a web page each package tells lintian the Homepage field is missing on purpose.
  grep -q '^JYT_HOMEPAGE:STRING=.' "$build/CMakeCache.txt" || echo "usr/share/lintian/overrides/$1"
}
: >"$scratch/expected"
for p in "${packages[@]}"; do
  expected "$p" | sort >"$scratch/expected.$p"
  cat "$scratch/expected.$p" >>"$scratch/expected"
  dpkg-deb -c "${deb[$p]}" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort >"$scratch/actual"
  diff -u "$scratch/expected.$p" "$scratch/actual" || fail "the files of $p differ from the expected list"
  echo "$p: $(wc -l <"$scratch/actual") files as expected"
done
# The settings file is a conffile: an admin's changes survive upgrades.
dpkg-deb --ctrl-tarfile "${deb[jytqoaxd]}" | tar -xOf - ./conffiles | grep -qx /etc/jytqoax/jytqoax.conf \
  || fail "/etc/jytqoax/jytqoax.conf is no conffile"

echo "-- unpacked"
root="$scratch/root"
for p in "${packages[@]}"; do dpkg -x "${deb[$p]}" "$root"; done
chmod 755 "$scratch"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop entry invalid"
# The metainfo with the desktop entry and icon it names.
appstreamcli validate-tree --no-net "$root" || fail "metainfo invalid"
# The installed user guide's links (documents, pictures) lead to installed files.
docdir="$root/usr/share/doc/jytqoax"
for link in $(grep -o ']([^)#:]\+' "$docdir/user-guide.md" | cut -c3- | sort -u); do
  [ -f "$docdir/$link" ] || fail "the installed user guide links $link, which is not installed"
done
# With a web page (JYT_HOMEPAGE), its screenshots are the README's pictures
# on it, with the same captions; without one, nothing points at a page: no
# links or screenshots in the metainfo, no Homepage field, a note in the
# description instead, and no example address anywhere as if it served something.
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
sed -n 's|.*!\[\(.*\)\](docs/screenshots/\(.*\)\.png).*|\2 \1|p' "$here/README.md" >"$scratch/readme-shots"
if ! grep -q '^JYT_HOMEPAGE:STRING=.' "$build/CMakeCache.txt"; then
  : >"$scratch/readme-shots"
  for p in "${packages[@]}"; do
    dpkg-deb -f "${deb[$p]}" Homepage | grep -q . && fail "a Homepage field in $p without a web page"
    dpkg-deb -f "${deb[$p]}" Description | grep -qF "no web site of its own yet" ||
      fail "the description of $p does not say there is no web site"
  done
  grep -E '<url|<screenshot' "$metainfo" && fail "the metainfo points at a web page that does not exist"
fi
grep -rlE 'https?://[^ "<]*example\.(com|org)' "$metainfo" "$root/usr/share/applications/$app_id.desktop" &&
  fail "an example address in the desktop integration"
for p in "${packages[@]}"; do
  dpkg-deb -f "${deb[$p]}" | grep -E 'https?://[^ ]*example\.(com|org)' && fail "an example address in $p's fields"
done
sed -n 's|.*<caption>\(.*\)</caption>.*|\1|p' "$metainfo" >"$scratch/captions"
sed -n 's|.*<image[^>]*>.*/\([^/]*\)\.png</image>.*|\1|p' "$metainfo" | paste -d' ' - "$scratch/captions" \
  >"$scratch/metainfo-shots"
diff -u "$scratch/readme-shots" "$scratch/metainfo-shots" \
  || fail "the metainfo's screenshots differ from the README's"
for f in $(cut -d' ' -f1 "$scratch/readme-shots"); do
  [ -f "$here/docs/screenshots/$f.png" ] || fail "README shows docs/screenshots/$f.png, which is missing"
done
# One version and one date, the changelog's, in the package, the metainfo
# release and both man pages; one licence in the copyright file and the metainfo.
changelog="$here/res/linux/changelog"
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
release_date=$(date -u -d "@$(dpkg-parsechangelog -l "$changelog" -S Timestamp)" +%F)
for p in "${packages[@]}"; do
  [ "$(dpkg-deb -f "${deb[$p]}" Version)" = "$version" ] || fail "$p's version is not the changelog's $version"
done
grep -q "<release version=\"$version\" date=\"$release_date\"/>" "$metainfo" \
  || fail "the metainfo's release is not $version of $release_date"
zcat "$root/usr/share/man/man1/jytqoax.1.gz" | grep -q "^\.TH \"JYTQOAX\" \"1\" \"$release_date\" \"JytQoax $version\"" \
  || fail "jytqoax(1) does not name $version of $release_date"
zcat "$root/usr/share/man/man1/jytqoax-lab.1.gz" | grep -q "^\.TH \"JYTQOAX-LAB\" \"1\" \"$release_date\" \"JytQoax $version\"" \
  || fail "jytqoax-lab(1) does not name $version of $release_date"
for t in jytq jytqoaxd; do
  T=$(tr a-z A-Z <<<"$t")
  zcat "$root/usr/share/man/man1/$t.1.gz" | grep -q "^\.TH $T \"1\" \"$(LC_ALL=C date -u -d "$release_date" '+%B %Y')\" \"JytQoax $version\"" \
    || fail "$t(1) does not name $version of $release_date"
done
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "the metainfo names no licence"
for p in "${packages[@]}"; do
  cmp -s "$docdir/copyright" "$root/usr/share/doc/$p/copyright" || fail "$p's copyright file is another"
done
grep -qx "License: GPL-3+" "$docdir/copyright" || fail "the copyright file does not grant GPL-3+"
cmp -s <(sed -n 's/^License: //p' "$docdir/copyright" | sort -u) <(echo GPL-3+) \
  || fail "the copyright file names another licence than GPL-3+"
echo "version $version of $release_date, GPL-3.0-or-later"
# The user service, instantiated for an interface, with the program of the scratch root.
if command -v systemd-analyze >/dev/null; then
  unit="$scratch/jytqoax@eth1.service"
  sed "s|/usr/bin/|$root/usr/bin/|" "$root/usr/lib/systemd/user/jytqoax@.service" >"$unit"
  MANPATH="$root/usr/share/man" systemd-analyze verify "$unit" || fail "the user service does not verify"
  # The system service: verified, its exposure at most 4.0, running the
  # scratch root's jytqoaxd.
  "$here/scripts/check-unit.sh" "$root/lib/systemd/system/jytqoax.service" "$root/usr/bin/jytqoaxd" \
    "$root/usr/share/man" || fail "the system service does not pass its checks"
  grep -qx "ExecStart=/usr/bin/jytqoaxd --config /etc/jytqoax/jytqoax.conf --control-socket /run/jytqoax/control.sock" \
    "$root/lib/systemd/system/jytqoax.service" || fail "the system service does not run the installed jytqoaxd"
fi
"$here/scripts/check-no-qt.sh" "$root/usr/bin/jytqoaxd" || fail "jytqoaxd links Qt"
"$here/scripts/check-no-qt.sh" "$root/usr/bin/jytq" || fail "jytq links Qt"
bash -c "source '$root/usr/share/bash-completion/completions/jytq' && complete -p jytq" >/dev/null \
  || fail "jytq's bash completion does not load"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# The programs: hardened (PIE, full RELRO, stack protector, fortified calls)
# and stripped, with their debug information kept by build ID in the build.
helper="$root/usr/libexec/jytqoax/jyt-arp-helper"
for elf in "$root/usr/bin/jytqoax" "$root/usr/bin/jytqoaxd" "$root/usr/bin/jytq" "$helper" \
           "$root/usr/libexec/jytqoax/extender-sim"; do
  name=$(basename "$elf")
  readelf -h "$elf" | grep -q 'Type: *DYN' || fail "$name is not position independent"
  readelf -lW "$elf" | grep -q GNU_RELRO || fail "$name has no RELRO"
  readelf -dW "$elf" | grep -q 'FLAGS.*NOW' || fail "$name is not bound at once (-z now)"
  syms=$(readelf --dyn-syms -W "$elf")
  grep -q __stack_chk_fail <<<"$syms" || fail "$name has no stack protector"
  # (The helper's few libc calls all have sizes known at compile time, so
  # fortification leaves nothing in it to check at run time.)
  [ "$elf" = "$helper" ] || grep -q '__[a-z_]*_chk@' <<<"$syms" || fail "$name calls no fortified functions"
  readelf -SW "$elf" | grep -qE '\.(symtab|debug_info)' && fail "$name is not stripped"
  id=$(readelf -n "$elf" | sed -n 's/.*Build ID: //p')
  debug="$build/packaging/debug/.build-id/${id:0:2}/${id:2}.debug"
  [ -f "$debug" ] && readelf -SW "$debug" 2>/dev/null | grep -q '\.debug_info' \
    || fail "$name: no debug file $debug"
done
echo "hardened and stripped; debug files in $build/packaging/debug/.build-id"
# The helper ships as any program; the postinst gives it to the group.
[ "$(dpkg-deb -c "${deb[jytqoaxd]}" | awk '$6 ~ /jyt-arp-helper$/ {print $1, $2}')" = "-rwxr-xr-x root/root" ] \
  || fail "the helper is not shipped as root:root 0755"
dpkg-deb -e "${deb[jytqoaxd]}" "$scratch/control"
for script in postinst prerm postrm; do sh -n "$scratch/control/$script" || fail "$script: syntax"; done

if [ "$(id -u)" -ne 0 ]; then
  echo "-- start in a namespace: skipped (needs root)"
  echo "package check passed"
  exit 0
fi

echo "-- installed"
# Installed for real, as apt would: the server package alone first, then the
# window and the lab on it: the group and the system user, the helper's
# owner, mode and capability; afterwards the programs are started from this
# installation. Skipped on a system that has a package, the user or the group
# already.
installed=0
group=jytqoax
present=""
# One check at a time installs (another build's check may run beside this one).
exec 9>/run/lock/jytqoax-package-check.lock
flock -w 900 9 || fail "another package check holds /run/lock/jytqoax-package-check.lock"
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" && present="$present $p"
done
if [ -n "$present" ] || getent group "$group" >/dev/null || getent passwd "$group" >/dev/null; then
  echo "skipped:${present:- the user or group $group} on this system already"
else
  installed=1
  ours=(jytqoaxd)
  dpkg -i "${deb[jytqoaxd]}" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i jytqoaxd failed"; }
  ours=(jytqoax-lab jytqoax jytqoaxd)
  dpkg -i "${deb[jytqoax]}" "${deb[jytqoax-lab]}" >"$scratch/dpkg.log" 2>&1 \
    || { cat "$scratch/dpkg.log"; fail "dpkg -i jytqoax jytqoax-lab failed"; }
  sys_helper=/usr/libexec/jytqoax/jyt-arp-helper
  getent group "$group" >/dev/null || fail "no group $group after install"
  # The system service's user: of the group, at home in its state folder, no login.
  [ "$(getent passwd "$group" | cut -d: -f4,6,7)" = "$(getent group "$group" | cut -d: -f3):/var/lib/jytqoax:/usr/sbin/nologin" ] \
    || fail "the system user $group is $(getent passwd "$group")"
  [ "$(id -u "$group")" -lt 1000 ] || fail "the user $group is no system user"
  dpkg-query -W -f='${Conffiles}' jytqoaxd | grep -q "/etc/jytqoax/jytqoax.conf" || fail "the settings file is no conffile"
  [ "$(stat -c '%U:%G %a' "$sys_helper")" = "root:$group 754" ] \
    || fail "the installed helper is $(stat -c '%U:%G %a' "$sys_helper"), not root:$group 754"
  dpkg-statoverride --list "$sys_helper" | grep -qE "^root $group 0?754 $sys_helper\$" \
    || fail "no statoverride for the helper"
  getcap "$sys_helper" | grep -q 'cap_net_raw=ep' || fail "the installed helper has no cap_net_raw+ep"
  [ -z "$(getcap /usr/bin/jytqoax /usr/bin/jytqoaxd /usr/bin/jytq)" ] || fail "the programs themselves carry a capability"
  echo "$(stat -c '%U:%G %a' "$sys_helper") $(getcap "$sys_helper")"
fi
# The scratch root's helper gets the capability as the postinst gives it.
setcap cap_net_raw+ep "$helper"

echo "-- start in a namespace"
# The program's namespace has one interface, jpk0, whose peer lies in a second
# namespace with nothing in it.
ns=jytpkg$$
ip netns add "$ns"
ip netns add "${ns}p"
ip -n "$ns" link set lo up
ip -n "$ns" link add jpk0 type veth peer name jpk1 netns "${ns}p"
ip -n "$ns" addr add 10.77.250.1/24 dev jpk0
ip -n "$ns" link set jpk0 up
ip -n "${ns}p" link set jpk1 up
home="$scratch/home"
mkdir -p "$home/run" "$home/data" "$home/state"
chmod 700 "$home/run"
chown -R 65534:65534 "$home"
as_nobody=(ip netns exec "$ns" setpriv --reuid=65534 --regid=65534 --clear-groups
           env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run"
           XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state")
program="$root/usr/bin/jytqoax"
[ "$("${as_nobody[@]}" "$program" --version)" = "JytQoax $version" ] || fail "jytqoax --version is not $version"
[ "$("${as_nobody[@]}" "$root/usr/bin/jytq" --version)" = "jytq $version" ] || fail "jytq --version is not $version"
"${as_nobody[@]}" "$program" --help | grep -q "^Usage: jytqoax " || fail "jytqoax --help names another command"
log="$home/state/JYT/JytQoax/jytqoax.log"

# Starts the installed program headless, lets it run for 3 s (its probe threads
# start at once), stops it with SIGTERM and reads its log, which a clean stop
# has flushed: it must name the texts and the helper of the scratch root and
# probe through the helper; meanwhile the installed jytq must reach it.
check_start() {
  rm -f "$log"
  "${as_nobody[@]}" "$@" >"$scratch/run.out" 2>&1 &
  local pid=$! rc=0
  for _ in $(seq 30); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null || { wait $pid || rc=$?; cat "$scratch/run.out"; fail "$* ended by itself ($rc)"; }
  sleep 2
  # The installed jytq reaches it through the control socket.
  "${as_nobody[@]}" "$root/usr/bin/jytq" status >"$scratch/status.out" 2>&1 \
    || { cat "$scratch/status.out"; kill -9 $pid; fail "jytq status failed"; }
  sed 's/^/jytq status: /' "$scratch/status.out"
  kill -TERM $pid
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { kill -9 $pid; fail "$* did not stop within 5 s of SIGTERM"; }
  wait $pid || rc=$?
  [ $rc -eq 0 ] || { cat "$scratch/run.out"; fail "$*: exit code $rc after SIGTERM"; }
  grep -F "UI texts: $root/usr/share/jytqoax/English.ini" "$log" || { cat "$scratch/run.out" "$log" 2>/dev/null; fail "$*: texts not found"; }
  grep -F "ARP helper: $helper" "$log" || fail "$*: helper not found"
  grep -F "ARP probing: raw" "$log" || fail "$*: no raw ARP probing through the helper"
  echo "stopped by SIGTERM with exit code 0"
}

check_start "$program" --headless --interface jpk0
check_start "$root/usr/bin/jytqoaxd" --interface jpk0

# The installed program: a user outside the group probes through the
# neighbour table and is told how to join; a member probes raw.
if [ $installed = 1 ]; then
  gid=$(getent group "$group" | cut -d: -f3)
  for who in outsider member; do
    cmd=("${as_nobody[@]}")
    [ $who = member ] && cmd=("${cmd[@]/--clear-groups/--groups=$gid}")
    rm -f "$log"
    "${cmd[@]}" /usr/bin/jytqoax --headless --interface jpk0 >"$scratch/run.out" 2>&1 &
    pid=$!
    sleep 2
    kill -TERM $pid
    wait $pid || { cat "$scratch/run.out"; fail "the installed program as $who did not stop cleanly"; }
    if [ $who = outsider ]; then
      grep -F "is not for this user" "$log" | grep -F "sudo adduser \$USER $group" \
        || { cat "$log"; fail "the outsider is not told how to get raw probing"; }
      grep -qF "ARP probing: neighbour" "$log" || fail "the outsider does not probe through the neighbour table"
    else
      grep -F "ARP probing: raw" "$log" || { cat "$log"; fail "a member of $group does not probe raw"; }
    fi
  done
fi

# The window as the menu entry starts it (its Exec line, found on PATH;
# offscreen here), on a later start: the interface remembered from the first
# start's dialog (its text value on the store's root, docs/store.md) is taken
# at once, and the window answers jytq. Qt's default SIGTERM ends it.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$app_id.desktop")
"${as_nobody[@]}" sqlite3 "$home/data/JYT/JytQoax/store.sqlite3" \
  "INSERT OR IGNORE INTO keys VALUES('', NULL, ''); INSERT OR REPLACE INTO vals VALUES('', 'interface', 'Interface', 1, 'jpk0');" \
  || fail "the store of the headless runs cannot take the remembered interface"
rm -f "$log"
# shellcheck disable=SC2086  # the Exec line is a command with arguments
"${as_nobody[@]}" PATH="$root/usr/bin:/usr/bin:/bin" QT_QPA_PLATFORM=offscreen $exec_line \
  >"$scratch/window.out" 2>&1 &
pid=$!
status=""
for _ in $(seq 50); do
  status=$("${as_nobody[@]}" "$root/usr/bin/jytq" status 2>/dev/null) && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.2
done
# Its raw prober is the helper, running in the namespace as its child.
helper_runs=0
for _ in $(seq 25); do
  for p in $(ip netns pids "$ns"); do
    [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$helper" ] && helper_runs=1
  done
  [ $helper_runs = 1 ] && break
  sleep 0.2
done
# Its log says so while it runs (SIGTERM ends the window without a clean stop).
window_log=0
for _ in $(seq 10); do
  grep -qF "ARP probing: raw" "$log" 2>/dev/null && { window_log=1; break; }
  sleep 0.2
done
kill -TERM $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
echo "jytq status: $status"
[ $helper_runs = 1 ] || fail "the window runs no ARP helper"
[ $window_log = 1 ] || { cat "$log" 2>/dev/null; fail "the window's log does not say it probes with raw ARP"; }
echo "the window probes through $(basename "$helper")"
case $status in *window*jpk0*) ;; *) cat "$scratch/window.out"; fail "the window did not start on jpk0";; esac

ip netns del "$ns"
ip netns del "${ns}p"
ns=""

if [ $installed = 1 ]; then
  echo "-- jytqoax-lab"
  # Without root it says so and builds nothing.
  rc=0
  setpriv --reuid=65534 --regid=65534 --clear-groups env LAB_PREFIX=$lab_prefix /usr/bin/jytqoax-lab up \
    >"$scratch/lab.out" 2>&1 || rc=$?
  [ $rc -ne 0 ] && grep -q "needs root" "$scratch/lab.out" || { cat "$scratch/lab.out"; fail "jytqoax-lab without root"; }
  ! ip netns list | grep -q "^$lab_prefix-" || fail "jytqoax-lab made namespaces without root"
  # The demo from the installed packages, without a display: jytqoaxd with
  # two receivers and a transmitter in the simulator, ended after 20 s; the
  # installed jytq (here, outside the namespaces) sees them connect.
  labhome="$scratch/labhome"
  mkdir -p "$labhome/run"
  chmod 700 "$labhome/run"
  lab_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u SUDO_UID -u SUDO_GID HOME="$labhome" XDG_RUNTIME_DIR="$labhome/run"
           XDG_DATA_HOME="$labhome/data" XDG_STATE_HOME="$labhome/state" LAB_PREFIX=$lab_prefix)
  "${lab_env[@]}" timeout 60 /usr/bin/jytqoax-lab demo 2 1 --seconds 20 >"$scratch/lab.out" 2>&1 &
  lab_pid=$!
  seen=""
  for _ in $(seq 60); do
    seen=$("${lab_env[@]}" /usr/bin/jytq devices --json 2>/dev/null | grep -oE '"state": ?"Connected"' | wc -l) || true
    [ "${seen:-0}" -ge 3 ] && break
    sleep 0.5
  done
  [ "${seen:-0}" -ge 3 ] || { cat "$scratch/lab.out"; "${lab_env[@]}" /usr/bin/jytq devices || true; fail "the demo's 3 devices did not connect"; }
  "${lab_env[@]}" /usr/bin/jytq status | sed 's/^/demo: /'
  wait $lab_pid || { cat "$scratch/lab.out"; fail "jytqoax-lab demo failed"; }
  sim_log=$(sed -n 's/.*simulator log: //p' "$scratch/lab.out")
  [ -z "$sim_log" ] || rm -f "$sim_log"
  ! ip netns list | grep -q "^$lab_prefix-" || fail "the demo left its namespaces"
  grep -q "jytqoaxd runs in $lab_prefix-pc" "$scratch/lab.out" || { cat "$scratch/lab.out"; fail "the demo did not run jytqoaxd"; }
  echo "jytqoax-lab demo: 3 simulated devices connected, the lab removed after 20 s"
fi

if [ $installed = 1 ]; then
  echo "-- purged"
  # What the running service leaves: its store and log, and its enabling.
  mkdir -p /var/lib/jytqoax/JYT/JytQoax
  echo state >/var/lib/jytqoax/JYT/JytQoax/store.sqlite3
  chown -R "$group:$group" /var/lib/jytqoax
  mkdir -p /etc/systemd/system/multi-user.target.wants
  ln -sf /lib/systemd/system/jytqoax.service /etc/systemd/system/multi-user.target.wants/jytqoax.service
  dpkg --purge "${ours[@]}" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "purge failed"; }
  installed=0
  while read -r f; do [ ! -e "/$f" ] || fail "/$f is left after purge"; done <"$scratch/expected"
  for d in /usr/libexec/jytqoax /usr/share/doc/jytqoax /usr/share/doc/jytqoaxd /usr/share/doc/jytqoax-lab \
           /usr/share/jytqoax /etc/jytqoax /var/lib/jytqoax /etc/systemd/system/multi-user.target.wants/jytqoax.service; do
    [ ! -e "$d" ] && [ ! -L "$d" ] || fail "$d is left after purge"
  done
  [ -z "$(dpkg-statoverride --list /usr/libexec/jytqoax/jyt-arp-helper)" ] || fail "the statoverride is left"
  ! getent passwd "$group" >/dev/null || fail "the user $group is left after purge"
  ! getent group "$group" >/dev/null || fail "the group $group is left after purge"
  echo "no files, statoverride, user, group or state left"
fi
echo "package check passed"
