#!/bin/sh
# Copies the tree's files (committed or not, never build output or what
# .gitignore leaves out) into DEST, for a package built apart from the tree.
#   copy-tree.sh DEST
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dest=$(cd "$1" && pwd)
cd "$repo"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$dest" -xf -
