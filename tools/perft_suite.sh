#!/bin/sh
# Runs both perft suites to every listed depth, one shard per processor.
# Usage: tools/perft_suite.sh [build-dir]   (default: build; the tests must be built)
set -eu
build=${1:-build}
tests="$build/engine_tests"
[ -x "$tests" ] || { echo "no $tests: build the tests first" >&2; exit 1; }
jobs=$(nproc)
export PERFT_FULL=1 PERFT_SHARDS="$jobs"
start=$(date +%s)
status=0
"$tests" --gtest_list_tests --gtest_filter='*PerftSuite*' |
    awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
    xargs -P "$jobs" -I{} sh -c '"$0" --gtest_brief=1 --gtest_filter="$1" > /dev/null 2>&1 || { echo "FAILED $1"; exit 1; }' "$tests" {} ||
    status=1
echo "perft suites: $( [ $status = 0 ] && echo passed || echo FAILED ) in $(( $(date +%s) - start )) s on $jobs processors"
exit $status
