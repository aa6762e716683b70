#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs every test. The tests get a private D-Bus
# session with an unlocked gnome-keyring (the Secret Service), and an X server (Xvfb) with Mesa's
# software OpenGL, from this script alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${TAVRIN_BUILD_DIR:-$root/build}

export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 QT_QUICK_CONTROLS_STYLE=Material
jobs=${TAVRIN_TEST_JOBS:-$(nproc)}
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session -- sh -c '
  build=$1; jobs=$2; shift 2
  printf "ci-password" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@"' sh "$build" "$jobs" "$@"
