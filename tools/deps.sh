#!/bin/sh
# Installs the Debian packages that are missing from the lists given by name
# (deps/NAME.txt: build, run, test, package, box), one package a line.
# As root it runs apt-get; otherwise it prints the exact command and fails.
#   deps.sh build run [test ...]
set -eu
here=$(dirname "$0")/..
[ $# -gt 0 ] || { echo "deps.sh: name the lists (build run test package box)"; exit 2; }
missing=""
for name in "$@"; do
  list=$here/deps/$name.txt
  [ -f "$list" ] || { echo "deps.sh: no list $list"; exit 2; }
  for p in $(grep -v '^#' "$list" | grep -v '^[[:space:]]*$'); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = "0" ]; then
  echo "Installing:$missing"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
else
  echo "Missing Debian packages. Install them with:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
