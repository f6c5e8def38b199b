#!/bin/sh
# Runs both perft suites to every listed depth, one shard per processor.
# Usage: tools/perft_suite.sh [build-dir] [jobs]   (defaults: build, all processors)
# The tests must be built; the output of a failing shard is printed in full.
set -eu
build=${1:-build}
jobs=${2:-$(nproc)}
tests="$build/engine_tests"
[ -x "$tests" ] || { echo "no $tests: build the tests first" >&2; exit 1; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export PERFT_FULL=1 PERFT_SHARDS="$jobs"
start=$(date +%s)
status=0
"$tests" --gtest_list_tests --gtest_filter='*PerftSuite*' |
    awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
    xargs -P "$jobs" -I{} sh -c 'log="$2/$(echo "$1" | tr / _)"
        "$0" --gtest_brief=1 --gtest_filter="$1" > "$log" 2>&1 || { cat "$log"; exit 1; }' "$tests" {} "$logs" ||
    status=1
echo "perft suites: $([ $status = 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s with $jobs jobs"
exit $status
