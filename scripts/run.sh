#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and starts Orvelle Tavrin as the user who runs it.
# Missing packages are installed through sudo. A desktop program has no business running as root,
# so as root (sudo included) it stops before building anything.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  echo "run.sh: not starting Orvelle Tavrin as root. Run ./scripts/run.sh as your own user;" >&2
  echo "        it asks sudo for the packages it needs to install." >&2
  exit 1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF
build=${TAVRIN_BUILD_DIR:-$root/build}
exec "$build/host/orvelle-tavrin" "$@"
