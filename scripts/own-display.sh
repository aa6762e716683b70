#!/usr/bin/env bash
# Runs a command on an X server (Xvfb, Mesa's software OpenGL) of its own and gives its exit
# status; the server ends with it. Tests that show a window run this way: on a display shared by
# several test processes, a window that one test activates takes the keyboard from another
# test's window, whose focused control then loses its focus mid-way.
#   scripts/own-display.sh build/tests/screens/screen_tests --gtest_filter='Journey.*'
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi

scratch=$(mktemp -d)
xvfb_pid=
finish() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The X server takes a free display number itself and says which: two servers started at once
# (xvfb-run -a) can pick the same number, and one run's tests then lose their display mid-way.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 600); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$scratch/display" ] || { echo "Xvfb gave no display within a minute" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$scratch/display") QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

rc=0
"$@" || rc=$?
exit $rc
