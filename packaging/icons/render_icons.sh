#!/usr/bin/env bash
# Renders kestrane.svg into the files committed beside it: the PNG sizes built into the program
# as its window icon and installed into the icon theme, and kestrane.ico, the icon of the
# Windows program file (16, 32, 48 and 256 pixels, each stored as PNG). Run after changing the SVG.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 128 256; do
  rsvg-convert --width "$size" --height "$size" kestrane.svg --output "$tmp/$size.png"
done
for size in 48 128 256; do
  cp "$tmp/$size.png" "kestrane-$size.png"
done
python3 - "$tmp" <<'PY'
import os, struct, sys
sizes = (16, 32, 48, 256)
images = [open(os.path.join(sys.argv[1], f"{s}.png"), "rb").read() for s in sizes]
offset = 6 + 16 * len(sizes)
out = struct.pack("<HHH", 0, 1, len(sizes))
for size, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open("kestrane.ico", "wb") as f:
    f.write(out + b"".join(images))
PY
