#!/usr/bin/env bash
# Runs a command on an X server (Xvfb, Mesa's software OpenGL) of its own and gives its exit
# status; the server ends with it. Tests that show a window run this way: on a display shared by
# several test processes, a window that one test activates takes the keyboard from another
# test's window, whose focused control then loses its focus mid-way.
#   scripts/own-display.sh [--no-retry] build/tests/screens/screen_tests --gtest_filter='Journey.*'
# A command that could not reach its display (the server did not start, or the program could not
# connect to it: nothing of it ran) runs once more on a new server, and the reason is printed.
# Any other failure is the command's own and is never retried. --no-retry leaves that out (for a
# command that is a whole run of many programs rather than one).
set -euo pipefail
retries=1
if [ "${1-}" = --no-retry ]; then
  retries=0
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--no-retry] <command> [arguments...]" >&2
  exit 2
fi

scratch=$(mktemp -d)
xvfb_pid=
stop_display() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}
finish() {
  stop_display
  rm -rf "$scratch" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Starts a server; sets DISPLAY, or says why there is none and fails.
start_display() {
  rm -f "$scratch/display"
  # The X server takes a free display number itself and says which: two servers started at once
  # (xvfb-run -a) can pick the same number, and one run's tests then lose their display mid-way.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 600); do
    [ -s "$scratch/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      wait "$xvfb_pid" 2>/dev/null || true
      xvfb_pid=
      why="Xvfb did not start: $(tail -n 3 "$scratch/xvfb.log" | tr '\n' ' ')"
      return 1
    fi
    sleep 0.1
  done
  if [ ! -s "$scratch/display" ]; then
    why="Xvfb gave no display within a minute"
    return 1
  fi
  export DISPLAY=:$(head -n 1 "$scratch/display") QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
}

# Why the command's run says it never reached its display, or nothing. Qt's xcb plugin says so
# before the program's main has done anything.
unreachable() {
  grep -m 1 -E 'could not connect to display|cannot open display' "$scratch/stderr" 2>/dev/null || true
}

attempt=0
while :; do
  attempt=$((attempt + 1))
  why=
  rc=0
  if start_display; then
    # The command's errors go where they always went, and are kept to tell why it failed.
    : >"$scratch/stderr"
    if [ $retries -eq 0 ]; then
      "$@" || rc=$?
    else
      "$@" 2> >(tee -a "$scratch/stderr" >&2) || rc=$?
      # The copy of its errors is complete once the copying ends (a child left running may hold
      # it open: not waited for long).
      copier=$!
      for _ in $(seq 50); do
        [ $rc -ne 0 ] && kill -0 "$copier" 2>/dev/null || break
        sleep 0.1
      done
    fi
    if [ $rc -ne 0 ]; then
      seen=$(unreachable)
      if [ -n "$seen" ]; then
        server=running
        kill -0 "$xvfb_pid" 2>/dev/null || server="gone ($(tail -n 3 "$scratch/xvfb.log" | tr '\n' ' '))"
        why="$(basename "$1") could not reach display $DISPLAY (\"$seen\"; the server: $server)"
      fi
    fi
  else
    rc=1
  fi
  stop_display
  [ -n "$why" ] || break
  if [ $attempt -gt $retries ]; then
    echo "own-display.sh: $why" >&2
    break
  fi
  echo "own-display.sh: $why; running it once more on a new display" >&2
done
exit $rc
