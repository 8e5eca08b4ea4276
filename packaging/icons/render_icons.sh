#!/usr/bin/env bash
# Renders kestrane.svg into the PNG sizes that are committed beside it (built into the program
# as its window icon, and installed into the icon theme). Run after changing the SVG.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for size in 48 128 256; do
  rsvg-convert --width "$size" --height "$size" kestrane.svg --output "kestrane-$size.png"
done
