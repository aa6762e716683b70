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
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 QT_QUICK_CONTROLS_STYLE=Material

# The X server takes a free display number itself and says which: two runs at once on one machine
# (xvfb-run -a) can pick the same number, and one run's tests then lose their display mid-way.
xvfb_pid=
stop_xvfb() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap 'stop_xvfb; cleanup' EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 600); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$scratch/display" ] || { echo "Xvfb gave no display within a minute" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$scratch/display")

rc=0
dbus-run-session -- sh -c '
  printf "ci-password" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec "$@"' sh "$@" || rc=$?
exit $rc
