#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs every test. The tests get a private D-Bus
# session with an unlocked gnome-keyring (the Secret Service), and an X server (Xvfb) with Mesa's
# software OpenGL, from scripts/test-env.sh. Fails when no test ran.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The tests are switched on every time: the build folder may come from run.sh, which builds without them.
"$root/scripts/build.sh" -DTAVRIN_BUILD_TESTS=ON
build=${TAVRIN_BUILD_DIR:-$root/build}
jobs=${TAVRIN_TEST_JOBS:-$(nproc)}
exec "$root/scripts/test-env.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 -j "$jobs" "$@"
