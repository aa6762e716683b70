#!/usr/bin/env bash
# Runs scripts/test.sh, scripts/stress-tests.sh, scripts/test-env.sh and scripts/run.sh from a copy
# inside a stand-in project: a CMake project with the option TAVRIN_BUILD_TESTS whose one test
# records the HOME and XDG_RUNTIME_DIR it got, and another counts its runs.
set -uo pipefail
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

project=$work/project
mkdir -p "$project/scripts"
cp "$scripts"/*.sh "$project/scripts/"
echo "# nothing to install" >"$project/scripts/packages.txt"
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(StandIn NONE)
option(TAVRIN_BUILD_TESTS "" ON)
if(TAVRIN_BUILD_TESTS)
  enable_testing()
  add_test(NAME records_its_folders
    COMMAND sh -c "echo \"$HOME $XDG_RUNTIME_DIR\" > \"$STAND_IN_RECORD\"; exit \${STAND_IN_EXIT:-0}")
  add_test(NAME counts_its_runs COMMAND sh -c "echo run >> \"$STAND_IN_COUNT\"")
endif()
CMAKE
export STAND_IN_RECORD=$work/record STAND_IN_COUNT=$work/count
unset TAVRIN_BUILD_DIR

# Whether test.sh left the folders of its run behind.
folders_removed() {
  if [ ! -s "$STAND_IN_RECORD" ]; then
    fail "$1: no test ran"
    return
  fi
  read -r home runtime <"$STAND_IN_RECORD"
  [ -n "$home" ] && [ ! -e "$home" ] || fail "$1: the test's HOME ($home) outlived test.sh"
  [ -n "$runtime" ] && [ ! -e "$runtime" ] || fail "$1: the test's XDG_RUNTIME_DIR ($runtime) outlived test.sh"
  rm -f "$STAND_IN_RECORD"
}

# The build folder as run.sh leaves it: configured without the tests.
cmake -S "$project" -B "$project/build" -G Ninja -DTAVRIN_BUILD_TESTS=OFF >/dev/null || fail "configure"

out=$("$project/scripts/test.sh" 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "test.sh after a build without tests ended with $rc: $out"
folders_removed "after a build without tests"

# A selection that matches no test fails instead of passing with nothing run.
out=$("$project/scripts/test.sh" -R no_such_test 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "test.sh passed although no test ran: $out"

# A failing run fails, and still removes its folders.
out=$(STAND_IN_EXIT=3 "$project/scripts/test.sh" 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "test.sh passed although its test failed: $out"
folders_removed "after a failing test"

# test-env.sh runs its command in the tests' environment and gives back its exit status.
out=$("$project/scripts/test-env.sh" sh -c \
  'test -n "$DISPLAY" && test -n "$DBUS_SESSION_BUS_ADDRESS" && test -d "$XDG_RUNTIME_DIR" && exit 7' 2>&1)
rc=$?
[ $rc -eq 7 ] || fail "test-env.sh ended with $rc instead of its command's 7: $out"

# own-display.sh runs a command that could not reach its display once more on a new one and says
# why; a command that fails for itself runs once, and so does one told not to retry.
runs=$work/display-runs
unreachable_once='echo run >>"$0"; [ "$(wc -l <"$0")" -gt 1 ] && exit 0
  echo "qt.qpa.xcb: could not connect to display $DISPLAY" >&2; exit 134'
out=$("$project/scripts/own-display.sh" sh -c "$unreachable_once" "$runs" 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "own-display.sh gave $rc after a second run on a new display: $out"
[ "$(wc -l <"$runs")" -eq 2 ] || fail "own-display.sh ran a command that could not reach its display $(wc -l <"$runs") times: $out"
grep -q "could not reach display.*could not connect to display" <<<"$out" || fail "own-display.sh did not say why it ran again: $out"
rm -f "$runs"
out=$("$project/scripts/own-display.sh" sh -c 'echo run >>"$0"; echo "a real failure" >&2; exit 3' "$runs" 2>&1)
rc=$?
[ $rc -eq 3 ] || fail "own-display.sh gave $rc instead of its command's 3: $out"
[ "$(wc -l <"$runs")" -eq 1 ] || fail "own-display.sh ran a failing command $(wc -l <"$runs") times: $out"
rm -f "$runs"
out=$("$project/scripts/own-display.sh" --no-retry sh -c "$unreachable_once" "$runs" 2>&1)
rc=$?
[ $rc -eq 134 ] || fail "own-display.sh --no-retry gave $rc instead of 134: $out"
[ "$(wc -l <"$runs")" -eq 1 ] || fail "own-display.sh --no-retry ran its command $(wc -l <"$runs") times: $out"

# stress-tests.sh repeats the selected tests, and only those, the number of times asked.
rm -f "$STAND_IN_COUNT" "$STAND_IN_RECORD"
out=$("$project/scripts/stress-tests.sh" -n 3 -j 4 counts_its_runs 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "stress-tests.sh ended with $rc: $out"
runs=$(wc -l <"$STAND_IN_COUNT" 2>/dev/null || echo 0)
[ "$runs" -eq 3 ] || fail "stress-tests.sh -n 3 ran the test $runs times: $out"
[ ! -e "$STAND_IN_RECORD" ] || fail "stress-tests.sh ran a test its regex did not select"
grep -q "stress: passed" <<<"$out" || fail "stress-tests.sh did not sum up its run: $out"

# A failing test ends the stress run with a failure, and its folders are still removed.
out=$(STAND_IN_EXIT=3 "$project/scripts/stress-tests.sh" -n 2 records_its_folders 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "stress-tests.sh passed although its test failed: $out"
folders_removed "after a failing stress run"
out=$("$project/scripts/stress-tests.sh" no_such_test 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "stress-tests.sh passed although no test ran: $out"

# run.sh never starts the program as root, and builds nothing then.
if [ "$(id -u)" -eq 0 ]; then
  rm -rf "$project/build"
  out=$("$project/scripts/run.sh" 2>&1)
  rc=$?
  [ $rc -ne 0 ] || fail "run.sh as root ended with 0"
  grep -q "not starting Orvelle Tavrin as root" <<<"$out" || fail "run.sh as root said: $out"
  [ ! -e "$project/build" ] || fail "run.sh as root built before refusing"
fi

[ $failures -eq 0 ] && echo "scripts: all checks passed"
exit $((failures > 0))
