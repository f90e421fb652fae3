#!/bin/sh
# The service's files as `make install` puts them, checked where they land:
#   check_units.sh BUILD_DIR [CMAKE]
# installs BUILD_DIR into a scratch root, then there: systemd-analyze verify
# of the units (the ExecStart binary at its path, the manual page, the
# system targets they order against) with nothing to say; both services'
# exposure rated 2.0 at most; systemd-sysusers making user qaxline.
# Exit 77 (skipped) without systemd-analyze.
set -eu
build=$1
cmake=${2:-cmake}
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is missing: not checked"; exit 77; }
root=$(mktemp -d /tmp/qaxunits.XXXXXX)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root "$cmake" --install "$build" >/dev/null

socket=$(cd "$root" && find . -path '*/systemd/system/qaxline.socket' | sed 's|^\.||')
service=${socket%/*}/qaxline@.service
export_path=${socket%/*}/qaxline-export.path
export_service=${socket%/*}/qaxline-export.service
[ -n "$socket" ] && [ -f "$root$service" ] && [ -f "$root$export_path" ] && [ -f "$root$export_service" ] ||
  { echo "the units were not installed"; exit 1; }
man=$(cd "$root" && find . -path '*/man1/qaxline.1' | sed 's|^\.||')
[ -n "$man" ] || { echo "the manual page was not installed"; exit 1; }

# The scratch root has no systemd of its own: the targets every unit orders
# against come from this machine's.
mkdir -p "$root/usr/lib/systemd/system"
for target in sysinit.target sockets.target shutdown.target paths.target multi-user.target local-fs.target; do
  for dir in /usr/lib/systemd/system /lib/systemd/system; do
    if [ -f "$dir/$target" ]; then cp "$dir/$target" "$root/usr/lib/systemd/system/"; break; fi
  done
done

# systemd-analyze verify of the units given, with nothing to say.
verify() {
  status=0
  said=$(MANPATH="$root${man%/man1/*}" systemd-analyze verify --root="$root" "$@" 2>&1) || status=$?
  if [ "$status" != 0 ] || [ -n "$said" ]; then
    echo "systemd-analyze verify $* (exit $status):"
    echo "$said"
    exit 1
  fi
  echo "verify: $* pass"
}
verify "$socket" "$service" "$export_path" "$export_service"
# The FTN link's import, started by its watch on the tosser's area.
netimport=${socket%/*}/qaxline-net-import.service
verify "$netimport" "${netimport%.service}.path"

for unit in "$service" "$export_service" "$netimport"; do
  status=0
  rating=$(systemd-analyze security --offline=yes --root="$root" --threshold=20 "$unit" 2>&1) || status=$?
  echo "$unit: $(echo "$rating" | grep 'Overall exposure level' || echo "$rating")"
  [ "$status" = 0 ] || { echo "$unit is rated above 2.0"; exit 1; }
done

users=$(systemd-sysusers --root="$root" --dry-run 2>&1) || { echo "$users"; exit 1; }
echo "$users" | grep -q "Creating user 'qaxline'" || { echo "no user qaxline: $users"; exit 1; }
echo "sysusers: user and group qaxline"
