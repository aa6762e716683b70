#!/usr/bin/env bash
# Builds with GCC's AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ (or
# $TAVRIN_SANITIZE_DIR) and runs every test there, inside the test environment: each case on its
# own as ctest runs them, then every test program once whole. Slow (a build of its own and about
# twice the time per test): for before a stop, not for CI. Fails when a sanitizer or a test did.
# Arguments go to ctest (e.g. -R store_).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export TAVRIN_BUILD_DIR=${TAVRIN_SANITIZE_DIR:-$root/build-sanitize}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$TAVRIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_TESTS=ON \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null

# Leaks are not looked for: the toolkit, fontconfig and Mesa keep memory to the end on purpose.
# A stack frame's memory is checked after its function returned too (coroutines and timers that
# keep a pointer to a caller's local).
export ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1:strict_init_order=1:halt_on_error=1:print_summary=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
start=$(date +%s)
"$root/scripts/test.sh" "$@" || status=$?
cases_s=$(( $(date +%s) - start ))
start=$(date +%s)
"$root/scripts/test-whole.sh" || status=$?
whole_s=$(( $(date +%s) - start ))
echo "sanitize.sh: every case on its own: ${cases_s} s; every test program whole: ${whole_s} s; status $status"
exit $status
