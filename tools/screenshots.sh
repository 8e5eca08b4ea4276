#!/usr/bin/env bash
# Renders the main window on each tab (at 1360x860, 1280x720 and 1920x1080), the About and version
# windows, the directory entry editor and the home-position dialog to PNG files.
#   tools/screenshots.sh [output folder]        (default: build-shots/screenshots)
# Set KESTRANE_SHOTS_X11=1 to render under xvfb-run on a virtual X server instead of Qt's
# offscreen platform.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_SHOTS_BUILD_DIR:-$here/build-shots}"
out="${1:-$build/screenshots}"

cmake -S "$here" -B "$build" -G Ninja -DKESTRANE_BUILD_TOOLS=ON >/dev/null
ninja -C "$build" -j "${KESTRANE_JOBS:-2}" kestrane_shots >/dev/null

mkdir -p "$out"
# A local stand-in for the tile server, so the statistics map shows tiles without going online.
if [ -z "${KESTRANE_TILE_BASE:-}" ] && [ -x /usr/bin/python3 ]; then
  peer_out="$(mktemp)"
  /usr/bin/python3 "$here/tests/peers/tile_peer.py" ok >"$peer_out" &
  peer_pid=$!
  trap 'kill "$peer_pid" 2>/dev/null; rm -f "$peer_out"' EXIT
  for _ in $(seq 50); do [ -s "$peer_out" ] && break; sleep 0.1; done
  export KESTRANE_TILE_BASE="http://127.0.0.1:$(head -n1 "$peer_out")"
fi
run() {
  if [ "${KESTRANE_SHOTS_X11:-0}" = 1 ]; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tools/kestrane_shots" "$@"
  else
    QT_QPA_PLATFORM=offscreen "$build/tools/kestrane_shots" "$@"
  fi
}
run "$out" 1360 860
run "$out" 1280 720
run "$out" 1920 1080
echo "Screenshots in $out"
