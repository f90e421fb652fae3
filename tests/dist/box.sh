#!/bin/sh
# Runs in the box (tests/dist/package.sh), as root, with new.deb, old.deb and
# caller.py in /root/in. Each check prints "ok: ..." or "FAILED: ..."; the
# exit status is the number of failures (at most 100).
set -u
in=/root/in
failed=0
ok() { echo "ok: $*"; }
bad() { echo "FAILED: $*"; failed=$((failed + 1)); }
check() { what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
call() { python3 "$in/caller.py" 2323 "$1" "$2"; }
# apt-get, its output shown only when it fails, and dpkg's word on conffiles.
apt_get() {
  apt-get -y -qq "$@" >/root/apt.log 2>&1; rc=$?
  [ $rc = 0 ] || cat /root/apt.log
  grep -A 3 "^Configuration file" /root/apt.log | sed 's/^/  /'
  return $rc
}
wall_has() { grep -qa "$1" /var/lib/qaxline/QAXLINE.Q22; }
page_has() {
  for _ in $(seq 1 50); do grep -q "$1" /var/lib/qaxline-web/wall.html 2>/dev/null && return 0; sleep 0.2; done
  return 1
}
# Every path on the machine but what changes anyway (package lists, logs, the
# journal, logrotate's state).
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
    -o -path /root -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \
    -o -path /var/lib/logrotate \) -prune -o -print | sort
}

systemctl is-system-running --wait >/dev/null
files > /root/before

echo "== the previous package, a line on its wall, the sysop's edit of the INI"
check "the previous package installs" apt_get install "$in/old.deb"
check "a caller before the upgrade posts" call "Old Timer" "Before the upgrade"
check "his line is on the wall" wall_has "Before the upgrade"
sed -i 's/^\(MaxChar *= *\).*/\170/' /etc/qaxline/QAXLINE.INI
check "the sysop's edit is one" sh -c '! cmp -s /etc/qaxline/QAXLINE.INI /usr/share/qaxline/board/QAXLINE.INI'
cp /etc/qaxline/QAXLINE.INI /root/edited.ini

echo "== the upgrade"
python3 "$in/caller.py" 2323 "Through Upgrade" "Posted across the upgrade" /root/go >/root/held.out 2>&1 &
held=$!
for _ in $(seq 1 100); do grep -q "at the main menu" /root/held.out && break; sleep 0.1; done
check "the upgrade installs (the sysop's conffiles kept)" \
  apt_get install -o Dpkg::Options::=--force-confold "$in/new.deb"
touch /root/go
check "a caller connected through the upgrade posts his line" wait $held
cat /root/held.out | sed 's/^/  /'
check "the held caller's line is on the wall" wall_has "Posted across the upgrade"
check "the wall kept its line" wall_has "Before the upgrade"
check "the edited INI is kept" cmp -s /root/edited.ini /etc/qaxline/QAXLINE.INI
check "the new release's INI is beside it, as dpkg leaves one it did not put in" \
  test -f /etc/qaxline/QAXLINE.INI.dpkg-dist
check "qaxline --check, as the service's user, finds the installed settings sound" \
  runuser -u qaxline -- qaxline --check --system /var/lib/qaxline
check "the sysop's tools as root read the settings through the links to /etc/qaxline" \
  sh -c 'qaxline --system /var/lib/qaxline --list | grep -q .'
check "qaxline --version says the package's version" \
  test "$(qaxline --version)" = "qaxline $(dpkg-query -W -f='${Version}' qaxline)"

echo "== the service"
check "qaxline.socket is enabled" systemctl -q is-enabled qaxline.socket
check "qaxline.socket is active" systemctl -q is-active qaxline.socket
check "something listens on port 2323" sh -c 'ss -Htln "sport = :2323" | grep -q 2323'
check "a caller gets the name prompt and posts a line" call "Box Caller" "Hello from the box"
check "the line lands in /var/lib/qaxline/QAXLINE.Q22" wall_has "Hello from the box"
sleep 0.5
journal=$(journalctl -q --no-pager -u 'qaxline@*')
echo "$journal" | tail -n 4 | sed 's/^/  /'
check "the journal has the session's lines" sh -c 'echo "$1" | grep -q "Started.*qaxline@" && echo "$1" | grep -q "Deactivated successfully"' - "$journal"
check "QAXLINE.LOG has the session's lines" grep -q "Box Caller" /var/lib/qaxline/QAXLINE.LOG
check "the export path unit rewrites the web page with the line" page_has "Hello from the box"
ls -l /var/lib/qaxline /var/lib/qaxline-web | sed 's/^/  /'
check "the web page's directory is qaxline:www-data 0750" \
  test "$(stat -c '%U:%G %a' /var/lib/qaxline-web)" = "qaxline:www-data 750"
check "no temporary file is left beside the page" sh -c '! ls -A /var/lib/qaxline-web | grep -q tmp'
check "www-data can read the page" sh -c 'runuser -u www-data -- cat /var/lib/qaxline-web/wall.html >/dev/null'

echo "== a broken setting in journalctl -p err"
cp /etc/qaxline/QAXLINE.INI /root/good.ini
sleep 2   # the compiled copy's stamp counts two seconds
sed -i '/^NumLines/d' /etc/qaxline/QAXLINE.INI
python3 "$in/caller.py" 2323 "Broken Setting" "never saved" >/dev/null 2>&1
sleep 0.5
errors=$(journalctl -q --no-pager -p err -u 'qaxline@*')
echo "$errors" | sed 's/^/  /'
# The line as the service writes it on standard error, with no node (a refused run takes none;
# its syslog copy reads "node ?  QAXLine : ...").
check "journalctl -p err shows the broken setting, from standard error" \
  sh -c 'echo "$1" | grep -q "qaxline: Configuration error (QAXLINE.INI)"' - "$errors"
check "the broken run's unit failed (its exit status)" sh -c 'systemctl --failed --no-legend --plain | grep -q "qaxline@"'
systemctl reset-failed 'qaxline@*'
sleep 2
cp /root/good.ini /etc/qaxline/QAXLINE.INI && touch /etc/qaxline/QAXLINE.INI
check "with the INI mended a caller posts again" call "Mended" "After the mend"

echo "== logrotate"
check "logrotate -f rotates QAXLINE.LOG" sh -c 'logrotate -f /etc/logrotate.d/qaxline && test -e /var/lib/qaxline/QAXLINE.LOG.1'
check "a caller after the rotation" call "After Rotate" "Rotated and going"
check "the service logs to the new QAXLINE.LOG" grep -q "After Rotate" /var/lib/qaxline/QAXLINE.LOG
check "the old lines stay in QAXLINE.LOG.1" grep -q "Box Caller" /var/lib/qaxline/QAXLINE.LOG.1

echo "== systemd-analyze security"
for unit in qaxline@0.service qaxline-export.service; do
  said=$(systemd-analyze security --no-pager "$unit" | grep "Overall exposure level")
  echo "  $said"
  score=$(echo "$said" | sed -n 's/.*: \([0-9.]*\) .*/\1/p')
  check "$unit is rated 2.0 or less" awk -v s="$score" 'BEGIN { exit !(s != "" && s <= 2.0) }'
done
check "no unit failed" sh -c '[ -z "$(systemctl --failed --no-legend --plain)" ]'
systemctl --failed --no-legend --plain | sed 's/^/  /'

echo "== remove keeps the data and the settings, purge takes everything"
check "remove" apt_get remove qaxline
check "remove kept the wall" wall_has "Hello from the box"
check "remove kept the settings" test -f /etc/qaxline/QAXLINE.INI
check "purge" apt_get purge qaxline
files > /root/after
left=$(comm -13 /root/before /root/after)
[ -z "$left" ] || echo "$left" | sed 's/^/  left: /'
check "purge leaves no file of the package behind" test -z "$left"

echo "== $failed failed"
[ $failed -le 100 ] || failed=100
exit $failed
