#!/usr/bin/env bash
# Builds the engine and its tests twice more and runs them under the sanitizers:
#   - AddressSanitizer + UndefinedBehaviorSanitizer (leaks included): the unit and protocol
#     tests, without the long perft suites;
#   - ThreadSanitizer: the threaded protocol and tuning tests (MultiPV and searchmoves with
#     threads among them), tablebase probes from four threads, and an 8-thread bench at a
#     small depth.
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
# they test nothing the short perft cases do not. The makefile test builds and runs an engine
# of its own, without sanitizers, so it would only repeat the normal run.
ASAN_EXCLUDE='Perft.*Suite|Suite.*Perft|^OpenBench\.'
TSAN_INCLUDE='^(Threads|TuneThreads)\.|^Analysis\.(MultiPv|Searchmoves)|^Syzygy\.ThreadsProbeAlike'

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

# Seven searches: two by depth back to back, ponder then ponderhit, infinite with isready
# and stop, ucinewgame and Hash between searches, a clock, and quit during a search.
threaded_session() {
    local pause=0.3
    echo "setoption name Threads value 8"
    echo "position startpos moves e2e4 e7e5 g1f3"
    echo "go depth 5"; echo "go depth 4"; echo "isready"; sleep $pause
    echo "go ponder wtime 2000 btime 2000"; sleep $pause; echo "isready"; echo "ponderhit"; sleep $pause
    echo "ucinewgame"; echo "setoption name Hash value 4"
    echo "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
    echo "go infinite"; sleep $pause; echo "isready"; echo "stop"
    echo "go wtime 300 btime 300 winc 10 binc 10"; sleep $pause
    echo "go movetime 50"; echo "ucinewgame"
    echo "go infinite"; sleep $pause; echo "quit"
}

thread_run() {
    local dir="$repo/build-tsan"
    local logs="$dir/reports"
    configure_and_build "$dir" thread
    rm -rf "$logs" && mkdir -p "$logs"
    export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:log_path=$logs/report"
    local status=0
    run_ctest "$dir" -R "$TSAN_INCLUDE" || status=1
    # A session with eight search threads: every command that meets a running search.
    local answers
    answers=$(threaded_session | "$dir/quarvint" 2>&1 | grep -c '^bestmove' || true)
    if [ "$answers" != 7 ]; then
        echo "threaded session under ThreadSanitizer: $answers bestmove lines, expected 7"; status=1
    fi
    # Eight search threads and the driver over the benchmark positions.
    if ! "$dir/quarvint" bench 3 8 16 >"$logs/bench.out" 2>&1; then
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
