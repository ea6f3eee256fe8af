#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build folder and checks it as a user would
# meet it:
#   1. cpack -G DEB, its dependencies (apt-get --simulate), lintian --pedantic
#      (no errors, no warnings); the package made again from the same build
#      after every installed file got a new time must be the same bytes;
#   2. the package's file list against the expected one;
#   3. unpacked into a scratch root: the desktop entry and the metainfo
#      validators, the user service, the man pages through groff, hardening,
#      stripped programs with debug files in the build;
#   4. as root, installed with dpkg: the group jytqoax, the helper
#      root:jytqoax 0754 (statoverride) with cap_net_raw+ep; after the start
#      checks below, purged: no file, statoverride or group may be left;
#   5. the unpacked program started headless, as nobody, inside a network
#      namespace that this script creates and removes: it must find its UI
#      texts and its ARP helper in the scratch root, probe through the helper,
#      answer the installed jytq and stop cleanly on SIGTERM; then the window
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
cleanup() {
  if [ "$installed" = 1 ]; then dpkg --purge jytqoax >/dev/null 2>&1 || true; fi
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
rm -f "$build"/jytqoax_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/jytqoax_*.deb)
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends

# Packaging is reproducible: every time in the archive is the release's
# (SOURCE_DATE_EPOCH from the changelog), not a file's. The same build,
# packaged again after its files were touched, gives the same bytes.
mv "$deb" "$scratch/first.deb"
sleep 1
for f in JytQoax jytq jyt-arp-helper English.ini packaging/*; do
  if [ -f "$build/$f" ]; then touch "$build/$f"; fi
done
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed again"; }
cmp "$scratch/first.deb" "$deb" || fail "two packagings of one build differ"
echo "packaged twice: the same bytes"

apt-get install --simulate "$deb" >"$scratch/apt.log" 2>&1 \
  || { cat "$scratch/apt.log"; fail "the package's dependencies cannot be met"; }

echo "-- lintian"
lint_rc=0
lintian --pedantic --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1 || lint_rc=$?
grep -v 'root privileges' "$scratch/lintian.txt" || true
[ $lint_rc -eq 0 ] || fail "lintian reports errors or warnings"

echo "-- file list"
{
  echo usr/bin/jytqoax
  echo usr/bin/jytq
  echo "usr/lib/systemd/user/jytqoax@.service"
  echo usr/libexec/jytqoax/jyt-arp-helper
  echo usr/share/applications/$app_id.desktop
  echo usr/share/bash-completion/completions/jytq
  for f in user-guide.md control.md metrics.md changelog.gz copyright; do echo usr/share/doc/jytqoax/$f; done
  for f in "$here"/docs/screenshots/*.png; do echo "usr/share/doc/jytqoax/screenshots/$(basename "$f")"; done
  echo usr/share/doc/jytqoax/examples/lobby.qoa
  echo usr/share/doc/jytqoax/examples/make-test-image.sh
  # Without a web page the package tells lintian the Homepage field is missing on purpose.
  grep -q '^JYT_HOMEPAGE:STRING=.' "$build/CMakeCache.txt" || echo usr/share/lintian/overrides/jytqoax
  for s in 16 22 24 32 48 64 128 256; do echo usr/share/icons/hicolor/${s}x$s/apps/$app_id.png; done
  echo usr/share/icons/hicolor/scalable/apps/$app_id.svg
  echo usr/share/jytqoax/English.ini
  echo usr/share/man/man1/jytq.1.gz
  echo usr/share/man/man1/jytqoax.1.gz
  echo usr/share/metainfo/$app_id.metainfo.xml
} | sort >"$scratch/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort >"$scratch/actual"
diff -u "$scratch/expected" "$scratch/actual" || fail "the package's files differ from the expected list"
echo "$(wc -l <"$scratch/actual") files as expected"

echo "-- unpacked"
root="$scratch/root"
dpkg -x "$deb" "$root"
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
  dpkg-deb -f "$deb" Homepage | grep -q . && fail "a Homepage field without a web page"
  dpkg-deb -f "$deb" Description | grep -qF "no web site of its own yet" || fail "the description does not say there is no web site"
  grep -E '<url|<screenshot' "$metainfo" && fail "the metainfo points at a web page that does not exist"
fi
grep -rlE 'https?://[^ "<]*example\.(com|org)' "$metainfo" "$root/usr/share/applications/$app_id.desktop" &&
  fail "an example address in the desktop integration"
dpkg-deb -f "$deb" | grep -E 'https?://[^ ]*example\.(com|org)' && fail "an example address in the package's fields"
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
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not the changelog's $version"
grep -q "<release version=\"$version\" date=\"$release_date\"/>" "$metainfo" \
  || fail "the metainfo's release is not $version of $release_date"
zcat "$root/usr/share/man/man1/jytqoax.1.gz" | grep -q "^\.TH \"JYTQOAX\" \"1\" \"$release_date\" \"JytQoax $version\"" \
  || fail "jytqoax(1) does not name $version of $release_date"
zcat "$root/usr/share/man/man1/jytq.1.gz" | grep -q "^\.TH JYTQ \"1\" \"$(LC_ALL=C date -u -d "$release_date" '+%B %Y')\" \"JytQoax $version\"" \
  || fail "jytq(1) does not name $version of $release_date"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "the metainfo names no licence"
grep -qx "License: GPL-3+" "$docdir/copyright" || fail "the copyright file does not grant GPL-3+"
cmp -s <(sed -n 's/^License: //p' "$docdir/copyright" | sort -u) <(echo GPL-3+) \
  || fail "the copyright file names another licence than GPL-3+"
echo "version $version of $release_date, GPL-3.0-or-later"
# The user service, instantiated for an interface, with the program of the scratch root.
if command -v systemd-analyze >/dev/null; then
  unit="$scratch/jytqoax@eth1.service"
  sed "s|/usr/bin/|$root/usr/bin/|" "$root/usr/lib/systemd/user/jytqoax@.service" >"$unit"
  MANPATH="$root/usr/share/man" systemd-analyze verify "$unit" || fail "the user service does not verify"
fi
bash -c "source '$root/usr/share/bash-completion/completions/jytq' && complete -p jytq" >/dev/null \
  || fail "jytq's bash completion does not load"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# The programs: hardened (PIE, full RELRO, stack protector, fortified calls)
# and stripped, with their debug information kept by build ID in the build.
helper="$root/usr/libexec/jytqoax/jyt-arp-helper"
for elf in "$root/usr/bin/jytqoax" "$root/usr/bin/jytq" "$helper"; do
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
[ "$(dpkg-deb -c "$deb" | awk '$6 ~ /jyt-arp-helper$/ {print $1, $2}')" = "-rwxr-xr-x root/root" ] \
  || fail "the helper is not shipped as root:root 0755"
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do sh -n "$scratch/control/$script" || fail "$script: syntax"; done

if [ "$(id -u)" -ne 0 ]; then
  echo "-- start in a namespace: skipped (needs root)"
  echo "package check passed"
  exit 0
fi

echo "-- installed"
# Installed for real, as apt would: the group, the helper's owner, mode and
# capability; afterwards the program is started from this installation.
# Skipped on a system that has the package or its group already.
installed=0
group=jytqoax
if dpkg-query -W -f='${Status}' jytqoax 2>/dev/null | grep -q installed || getent group "$group" >/dev/null; then
  echo "skipped: jytqoax or the group $group is on this system already"
else
  installed=1
  dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
  sys_helper=/usr/libexec/jytqoax/jyt-arp-helper
  getent group "$group" >/dev/null || fail "no group $group after install"
  [ "$(stat -c '%U:%G %a' "$sys_helper")" = "root:$group 754" ] \
    || fail "the installed helper is $(stat -c '%U:%G %a' "$sys_helper"), not root:$group 754"
  dpkg-statoverride --list "$sys_helper" | grep -qE "^root $group 0?754 $sys_helper\$" \
    || fail "no statoverride for the helper"
  getcap "$sys_helper" | grep -q 'cap_net_raw=ep' || fail "the installed helper has no cap_net_raw+ep"
  [ -z "$(getcap /usr/bin/jytqoax /usr/bin/jytq)" ] || fail "the programs themselves carry a capability"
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
  echo "-- purged"
  dpkg --purge jytqoax >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "purge failed"; }
  installed=0
  while read -r f; do [ ! -e "/$f" ] || fail "/$f is left after purge"; done <"$scratch/expected"
  [ ! -e /usr/libexec/jytqoax ] && [ ! -e /usr/share/doc/jytqoax ] || fail "folders left after purge"
  [ -z "$(dpkg-statoverride --list /usr/libexec/jytqoax/jyt-arp-helper)" ] || fail "the statoverride is left"
  ! getent group "$group" >/dev/null || fail "the group $group is left after purge"
  echo "no files, statoverride or group left"
fi
echo "package check passed"
