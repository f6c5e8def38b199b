#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs each for a bounded time on its seed corpus. Fails on a crash, a sanitizer report,
# a failed check or a hang (an input that runs longer than 10 s).
#   tools/fuzz/run.sh [seconds per target, default 60] [target ...]   (FUZZ_SEED=n to fix the seed)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
# 0 lets libFuzzer pick a new seed each run; a fixed seed repeats the same exploration.
seed="${FUZZ_SEED:-0}"
shift || true
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"
jobs="${FUZZ_JOBS:-$(nproc)}"
targets=("$@")
mkdir -p "$build"
if [ ${#targets[@]} -eq 0 ]; then
    for f in "$here"/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUARVINT_FUZZ=ON -DQUARVINT_SANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$build/fuzz-configure.log" 2>&1 \
    || { cat "$build/fuzz-configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 \
    || { tail -50 "$build/fuzz-build.log"; exit 1; }

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

status=0
for t in "${targets[@]}"; do
    work="$build/run-$t"
    rm -rf "$work" && mkdir -p "$work/corpus"
    cp "$here/corpus/$t/"* "$work/corpus/" 2>/dev/null || true
    dict=()
    case "$t" in fuzz_position|fuzz_commands) dict=(-dict="$here/commands.dict") ;; esac
    start=$(date +%s)
    set +e
    (cd "$work" && "$build/$t" "${dict[@]}" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len=2048 -print_final_stats=1 corpus >"$work/log" 2>&1)
    rc=$?
    set -e
    took=$(( $(date +%s) - start ))
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo "?")
    if [ $rc -ne 0 ]; then
        echo "$t: FAILED (exit $rc) after $took s, $execs executions; reproducer and log in $work"
        grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written|timeout' "$work/log" | head -20
        status=1
    else
        echo "$t: ok, $execs executions in $took s"
    fi
done
exit $status
