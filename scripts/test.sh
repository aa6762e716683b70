#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs every test. The tests get a private D-Bus
# session with an unlocked gnome-keyring (the Secret Service), and an X server (Xvfb) with Mesa's
# software OpenGL, from this script alone. Fails when no test ran.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The tests are switched on every time: the build folder may come from run.sh, which builds without them.
"$root/scripts/build.sh" -DTAVRIN_BUILD_TESTS=ON
build=${TAVRIN_BUILD_DIR:-$root/build}

# A home and a runtime folder of the run's own, removed however the run ends.
scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }; }
trap cleanup EXIT
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 QT_QUICK_CONTROLS_STYLE=Material
jobs=${TAVRIN_TEST_JOBS:-$(nproc)}
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session -- sh -c '
  build=$1; jobs=$2; shift 2
  printf "ci-password" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 -j "$jobs" "$@"' sh "$build" "$jobs" "$@"
