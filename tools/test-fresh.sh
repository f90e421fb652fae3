#!/bin/sh
# `make test` on a clean clone of HEAD (committed work only) in a throw-away
# Debian 12 booted with systemd, given only make and git: what deps/build.txt,
# run.txt and test.txt install is all the tests get. The clone sits in root's home (mode 0700),
# so the tests that run qaxline as another user must bring it where he can
# reach it.
#   test-fresh.sh BOX_DIR    (BOX_DIR holds systemd-box's boot.sh; as root)
set -eu
box=${1:-}
repo=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$box" ] && [ -x "$box/boot.sh" ] || {
  echo "test-fresh: no systemd-box at '$box' (give its directory: make test-fresh SYSTEMD_BOX=DIR)"
  exit 1
}
[ "$(id -u)" = 0 ] || { echo "test-fresh: the box boots only as root"; exit 1; }

stage=$(mktemp -d /tmp/qaxfresh.XXXXXX)
trap 'rm -rf "$stage"' EXIT
head=$(git -C "$repo" rev-parse HEAD)
git -C "$repo" bundle create -q "$stage/qaxline.bundle" HEAD
git -C "$repo" status --porcelain --untracked-files=no | grep -q . &&
  echo "test-fresh: uncommitted changes are left out; testing $head"

cat > "$stage/run.sh" <<'EOF'
#!/bin/sh
set -eu
git -c advice.detachedHead=false clone -q /root/in/qaxline.bundle /root/qaxline
cd /root/qaxline
if su -s /bin/sh nobody -c 'cd /root/qaxline' 2>/dev/null; then
  echo "test-fresh: nobody can enter /root/qaxline, so the runs as another user would prove nothing"
  exit 1
fi
echo "test-fresh: make test on $(git rev-parse HEAD) in $(pwd), $(. /etc/os-release && echo "$PRETTY_NAME")"
make test
EOF

# The host's network, for apt; make and git baked into the cached image.
SYSD_NET=host SYSD_EXTRA_PKGS="make git" SYSD_TIMEOUT=${SYSD_TIMEOUT:-3600} \
  "$box/boot.sh" "$stage/run.sh" "$stage"
