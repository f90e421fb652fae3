#!/bin/sh
# The Debian package as installed on a throw-away Debian 12 booted with
# systemd (systemd-box), checked for real:
#   package.sh BOX_DIR      (as root; make test-dist)
# Builds this tree's package, and a "previous" one from the same tree with a
# lower version and another shipped QAXLINE.INI (no earlier commit has a
# debian/ to build it from), both without their tests (make deb runs those);
# then boots the box with the package's run dependencies baked in and runs
# box.sh there: the previous package installed, a caller's line and an
# edited INI, the upgrade (with a caller on through it), the service, the
# journal, the web page, logrotate, the hardening, purge.
set -eu
box=${1:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "$box" ] && [ -x "$box/boot.sh" ] || {
  echo "test-dist: no systemd-box at '$box' (give its directory: make test-dist SYSTEMD_BOX=DIR)"
  exit 1
}
[ "$(id -u)" = 0 ] || { echo "test-dist: the box boots only as root"; exit 1; }

stage=$(mktemp -d /tmp/qaxdist.XXXXXX)
trap 'rm -rf "$stage"' EXIT
version=$(sed -n '1s/^qaxline (\([^)]*\)).*/\1/p' "$repo/debian/changelog")
previous="$version~prev"

"$repo/tools/copy-tree.sh" "$stage/new/qaxline"
"$repo/tools/copy-tree.sh" "$stage/old/qaxline"
sed -i "1s/($version)/($previous)/" "$stage/old/qaxline/debian/changelog"
echo "; the previous release's sample settings" >> "$stage/old/qaxline/board/QAXLINE.INI"

build() {
  (cd "$1/qaxline" && DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b \
    >"$1/build.log" 2>&1) ||
    { tail -n 40 "$1/build.log"; echo "test-dist: the package in $1 did not build"; return 1; }
}
echo "test-dist: building qaxline $version and $previous"
build "$stage/new" & new=$!
build "$stage/old" & old=$!
wait $new && wait $old

mkdir "$stage/in"
cp "$stage/new/qaxline_${version}_"*.deb "$stage/in/new.deb"
cp "$stage/old/qaxline_${previous}_"*.deb "$stage/in/old.deb"
cp "$repo/tests/dist/box.sh" "$repo/tests/dist/caller.py" "$stage/in/"
ls -l "$stage/in"/*.deb

# libtelnet2 is the run dependency; logrotate and python3 (the caller) are the test's.
SYSD_EXTRA_PKGS="libtelnet2 logrotate python3" SYSD_TIMEOUT=${SYSD_TIMEOUT:-300} \
  "$box/boot.sh" "$stage/in/box.sh" "$stage/in"
