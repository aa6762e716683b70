#!/usr/bin/env bash
# Runs a command inside the tests' environment and gives its exit status: a private D-Bus session
# with an unlocked gnome-keyring (the Secret Service), an X server (Xvfb) with Mesa's software
# OpenGL, and a HOME and XDG_RUNTIME_DIR of the run's own, removed however the run ends.
#   scripts/test-env.sh ctest --test-dir build -R Store
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi

scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }; }
trap cleanup EXIT
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export QT_QUICK_CONTROLS_STYLE=Material

rc=0
# A display for the whole run; a test that shows a window takes one of its own (own-display.sh).
"$(dirname "$0")/own-display.sh" --no-retry dbus-run-session -- sh -c '
  printf "ci-password" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec "$@"' sh "$@" || rc=$?
exit $rc
