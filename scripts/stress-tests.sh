#!/usr/bin/env bash
# Runs the selected tests over and over on a starved machine, to find the ones that hang on timing:
# each test until it fails, at most N times, with more parallel jobs than cores, pinned to a few
# cores, in the same environment as scripts/test.sh. Builds first, like test.sh.
#   scripts/stress-tests.sh [-n N] [-j JOBS] [-c CPUS] [ctest regex] [more ctest arguments...]
# N defaults to $TAVRIN_STRESS_REPEAT or 10, JOBS to $TAVRIN_STRESS_JOBS or 8, CPUS (a taskset
# list) to $TAVRIN_STRESS_CPUS or 0,1. Without a regex every test runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=${TAVRIN_STRESS_REPEAT:-10}
jobs=${TAVRIN_STRESS_JOBS:-8}
cpus=${TAVRIN_STRESS_CPUS:-0,1}
usage() { echo "usage: $0 [-n repeats] [-j jobs] [-c cpus] [ctest regex] [ctest arguments...]" >&2; exit 2; }
while getopts "n:j:c:h" opt; do
  case $opt in
    n) repeat=$OPTARG ;;
    j) jobs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "repeats must be a positive number, not '$repeat'" >&2; exit 2; }
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "jobs must be a positive number, not '$jobs'" >&2; exit 2; }
select=()
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  select=(-R "$1")
  shift
fi

"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DTAVRIN_BUILD_TESTS=ON
build=${TAVRIN_BUILD_DIR:-$root/build}

start=$(date +%s)
rc=0
taskset -c "$cpus" "$root/scripts/test-env.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 \
  --repeat "until-fail:$repeat" -j "$jobs" "${select[@]}" "$@" || rc=$?
elapsed=$(($(date +%s) - start))
verdict=passed
[ $rc -eq 0 ] || verdict="FAILED (ctest ended with $rc)"
printf 'stress: %s; each test up to %s times, -j %s on cpus %s, %dm%02ds\n' \
  "$verdict" "$repeat" "$jobs" "$cpus" $((elapsed / 60)) $((elapsed % 60))
exit $rc
