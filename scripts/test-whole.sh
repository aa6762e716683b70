#!/usr/bin/env bash
# Runs every test program once whole, each as one process, inside the tests' environment
# (scripts/test-env.sh): what one case leaves behind (a write still queued, a timer, a request)
# must not break the next, which ctest's one process per case never shows. Expects a build with
# the tests (scripts/test.sh makes one). Prints each program's time and result, the failures with
# where their whole output went, then the total.
#   scripts/test-whole.sh [--shuffle] [program-name regex]
# --shuffle runs the cases of each program in a random order (its seed is printed on a failure).
# TAVRIN_WHOLE_SKIP, a program-name regex, leaves those programs out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRIN_BUILD_DIR:-$root/build}
if [ "${1-}" = --inside ]; then
  shift
  shuffle=$1 select=$2 list=$3 logs=$4
  failed=() total=0
  while IFS= read -r program; do
    [ -n "$program" ] || continue
    name=$(basename "$program")
    [[ $name =~ $select ]] || continue
    if [ -n "${TAVRIN_WHOLE_SKIP-}" ] && [[ $name =~ $TAVRIN_WHOLE_SKIP ]]; then
      printf '%-26s left out\n' "$name"
      continue
    fi
    args=(--gtest_brief=1)
    seed=""
    if [ "$shuffle" = 1 ]; then
      seed=$((RANDOM % 99999 + 1))
      args+=(--gtest_shuffle "--gtest_random_seed=$seed")
    fi
    log=$logs/$name.log
    start=$(date +%s)
    rc=0
    # A display of its own, as under ctest: one that could not be reached is tried once more.
    (cd "$(dirname "$program")" && timeout 3600 "$root/scripts/own-display.sh" "$program" "${args[@]}") >"$log" 2>&1 || rc=$?
    took=$(($(date +%s) - start))
    total=$((total + took))
    if [ $rc -eq 0 ]; then
      printf '%-26s passed  %5d s\n' "$name" "$took"
    else
      printf '%-26s FAILED  %5d s (exit %d), whole output in %s\n' "$name" "$took" "$rc" "$log"
      [ -z "$seed" ] || echo "  the cases ran shuffled with --gtest_random_seed=$seed"
      grep -E -A6 ': Failure$|^\[  FAILED|runtime error|ERROR: AddressSanitizer|SUMMARY:' "$log" | head -80 || true
      tail -5 "$log"
      failed+=("$name")
    fi
  done <"$list"
  echo "test-whole.sh: every program whole took ${total} s"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "test-whole.sh: failed: ${failed[*]}"
    exit 1
  fi
  exit 0
fi

shuffle=0
if [ "${1-}" = --shuffle ]; then
  shuffle=1
  shift
fi
select=${1:-.}
list=$build/tests/gtest-programs.txt
if [ ! -s "$list" ]; then
  echo "test-whole.sh: no list of test programs in $build (build with -DTAVRIN_BUILD_TESTS=ON first)" >&2
  exit 2
fi
logs=$build/tests/whole-logs
mkdir -p "$logs"
exec "$root/scripts/test-env.sh" bash "$0" --inside "$shuffle" "$select" "$list" "$logs"
