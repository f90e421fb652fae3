#!/bin/sh
# Installs the Debian packages listed in deps.txt (or the list file given) that are missing.
# As root it runs apt-get; otherwise it prints the exact command and fails.
set -eu
here=$(dirname "$0")/..
list=${1:-$here/deps.txt}
missing=""
for p in $(grep -v '^#' "$list" | grep -v '^[[:space:]]*$'); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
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
