#!/usr/bin/env bash
# Installs what Kestrane needs on Debian, builds it, then either launches it or runs the tests.
#   tools/setup.sh run    build and launch Kestrane
#   tools/setup.sh test   build and run the whole test suite
set -euo pipefail

mode="${1:-run}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$here/build}"

packages=(g++ cmake ninja-build pkg-config qt6-base-dev libqt6sql6-sqlite nlohmann-json3-dev
          libcurl4-openssl-dev xvfb xauth python3 python3-aiosmtpd openssl ca-certificates sqlite3 libsqlite3-dev
          fonts-dejavu-core)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$mode" = run ]; then
  cmake --build "$build" -j "$(nproc)" --target kestrane
else
  cmake --build "$build" -j "$(nproc)"
fi

case "$mode" in
  run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      exec xvfb-run -a "$build/src/kestrane"
    fi
    exec "$build/src/kestrane"
    ;;
  test)
    cd "$build"
    exec ctest --output-on-failure -j "$(nproc)" --timeout 600
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
