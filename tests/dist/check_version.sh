#!/bin/sh
# The version is set once, in CMakeLists.txt's project(): the package's
# changelog, NEWS.md and the built program must say the same.
#   check_version.sh SOURCE_DIR QAXLINE
set -eu
src=$1
qaxline=$2
version=$(sed -n 's/^project(QAXLine VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "no VERSION in CMakeLists.txt's project()"; exit 1; }
status=0
# The first line of debian/changelog: "qaxline (VERSION) DIST; urgency=...".
package=$(sed -n '1s/^qaxline (\([^)]*\)).*/\1/p' "$src/debian/changelog")
[ "$package" = "$version" ] || { echo "debian/changelog's top version is '$package', project() says $version"; status=1; }
grep -q "^## $version " "$src/NEWS.md" || { echo "NEWS.md has no heading '## $version (DATE)'"; status=1; }
said=$("$qaxline" --version)
[ "$said" = "qaxline $version" ] || { echo "qaxline --version says '$said', project() says $version"; status=1; }
[ $status = 0 ] && echo "version $version everywhere"
exit $status
