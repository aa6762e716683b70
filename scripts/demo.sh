#!/usr/bin/env bash
# Tries the app without a subscription: starts the stand-in panel with its demo catalogue on
# 127.0.0.1, prints what to type into the playlist form, then starts the app. The panel stops
# when the app closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The panel is built with the test support, so the tests are configured too (not run).
"$root/scripts/build.sh" -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_BUILD_BENCH=OFF
build=${TAVRIN_BUILD_DIR:-$root/build}
port=${TAVRIN_DEMO_PORT:-0}
user=demo
password=demo

out=$(mktemp)
"$build/tools/test_panel/tavrin-test-panel" --demo --port "$port" --user "$user" --password "$password" \
  --live 60 --movies 40 --series 12 --endless-live --film-seconds 300 >"$out" 2>&1 &
panel=$!
trap 'kill "$panel" 2>/dev/null || true; rm -f "$out"' EXIT
# The first start makes the clips with ffmpeg, the five-minute film among them.
for _ in $(seq 1 1800); do
  grep -q '^listening on ' "$out" && break
  kill -0 "$panel" 2>/dev/null || { cat "$out" >&2; exit 1; }
  sleep 0.1
done
address=$(sed -n 's/^listening on //p' "$out")
[ -n "$address" ] || { echo "the demo panel did not start" >&2; cat "$out" >&2; exit 1; }
cat <<TEXT
Demo panel running. In the playlist form choose Xtream Codes and enter:
  Server:    $address
  Username:  $user
  Password:  $password
TEXT
"$build/host/orvelle-tavrin" "$@"
