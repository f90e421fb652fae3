#!/bin/sh
# The manual page renders as man(1) shows it, at three widths, with no
# warning of any kind:  check_man.sh PAGE
# Exit 77 (skipped) without groff.
set -eu
command -v groff >/dev/null 2>&1 || { echo "groff is missing: not checked"; exit 77; }
for width in 60 80 120; do
  said=$(groff -man -ww -Tutf8 -rLL=${width}n "$1" 2>&1 >/dev/null) || { echo "$said"; exit 1; }
  [ -z "$said" ] || { echo "at $width columns: $said"; exit 1; }
done
echo "$1 renders without a warning"
