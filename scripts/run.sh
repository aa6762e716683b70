#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and starts Orvelle Tavrin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF
build=${TAVRIN_BUILD_DIR:-$root/build}
exec "$build/host/orvelle-tavrin" "$@"
