#!/usr/bin/env bash
# Builds the engine and its tests twice more and runs them under the sanitizers:
#   - AddressSanitizer + UndefinedBehaviorSanitizer (leaks included): the unit and protocol
#     tests, without the long perft suites;
#   - ThreadSanitizer: the threaded protocol tests, and a 4-thread bench at a small depth.
# Every engine the protocol tests start inherits the sanitizer settings and writes its
# report into the log directory, so a report from a child process fails the run even when
# the test that started it did not notice. Halts on the first report of any kind.
#   tools/ci_sanitizers.sh [address|thread]... (default: both)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${SANITIZER_JOBS:-$(nproc)}"
runs=("$@")
[ ${#runs[@]} -eq 0 ] && runs=(address thread)

# The perft suites walk millions of nodes per position: too slow under the sanitizers, and
# they test nothing the short perft cases do not.
ASAN_EXCLUDE='Perft.*Suite|Suite.*Perft'
TSAN_INCLUDE='^Threads\.'

# A build type of its own keeps -O1 (sanitizer builds at -O3 gain little and compile slower).
configure_and_build() {
    local dir="$1" sanitize="$2"
    mkdir -p "$dir"
    cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1" \
        -DQUARVINT_NATIVE=OFF -DQUARVINT_SANITIZE="$sanitize" >"$dir/sanitizer-configure.log" 2>&1 \
        || { cat "$dir/sanitizer-configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs" --target quarvint engine_tests >"$dir/sanitizer-build.log" 2>&1 \
        || { tail -60 "$dir/sanitizer-build.log"; return 1; }
}

# Fails when any process left a sanitizer report in the log directory.
check_reports() {
    local logs="$1" found=0
    for f in "$logs"/report.*; do
        [ -e "$f" ] || continue
        found=1
        echo "--- sanitizer report $f"
        head -80 "$f"
    done
    return $found
}

run_ctest() {
    local dir="$1"
    shift
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600 "$@"
}

address_run() {
    local dir="$repo/build-asan"
    local logs="$dir/reports"
    configure_and_build "$dir" address,undefined
    rm -rf "$logs" && mkdir -p "$logs"
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1:log_path=$logs/report"
    export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$logs/report"
    local status=0
    run_ctest "$dir" -E "$ASAN_EXCLUDE" || status=1
    check_reports "$logs" || status=1
    unset ASAN_OPTIONS UBSAN_OPTIONS
    return $status
}

thread_run() {
    local dir="$repo/build-tsan"
    local logs="$dir/reports"
    configure_and_build "$dir" thread
    rm -rf "$logs" && mkdir -p "$logs"
    export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:log_path=$logs/report"
    local status=0
    run_ctest "$dir" -R "$TSAN_INCLUDE" || status=1
    # Four search threads and the driver over the benchmark positions.
    if ! "$dir/quarvint" bench 3 4 16 >"$logs/bench.out" 2>&1; then
        echo "bench under ThreadSanitizer failed"; tail -20 "$logs/bench.out"; status=1
    fi
    check_reports "$logs" || status=1
    unset TSAN_OPTIONS
    return $status
}

status=0
for r in "${runs[@]}"; do
    start=$(date +%s)
    result=clean
    case "$r" in
        address) address_run || result=FAILED ;;
        thread) thread_run || result=FAILED ;;
        *) echo "unknown run: $r (address or thread)"; exit 2 ;;
    esac
    [ "$result" = clean ] || status=1
    echo "sanitizer run '$r': $result after $(( $(date +%s) - start )) s"
done
exit $status
