// The search driver: the "go" thread, the search threads it starts, its looks at the limits,
// and the answer.
#include "driver.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "checkpoint.h"
#include "deepening.h"
#include "endgame.h"
#include "gen.h"
#include "hash.h"
#include "notation.h"
#include "report.h"
#include "score.h"
#include "state.h"
#include "strength.h"
#include "timemgt.h"
#include "worker.h"

// One handle per Worker, sized with the array so that starting a search allocates nothing.
static pthread_t* search_threads;
// Each thread's last completed depth, sized with the array as well.
static CompletedDepth* completed;
static std::atomic<size_t> searches_running;

static pthread_t driver_thread;
static bool driver_started;  // touched only by the command loop's thread

// Set by the driver thread once every search thread has ended, right before the answer is
// printed: from then on nothing is left for a stop or quit to end, and a command waiting for
// the search stops reading input ahead of its turn. Set after the answer, a "quit" sent
// after the client had read the bestmove could still be taken as sent during the search.
static std::atomic<bool> driver_done;

bool workers_resize(size_t n) {
    n = std::max<size_t>(n, 1);
    // Not calloc: the records are zeroed below, by writing every page.
    void* block = std::malloc(n * sizeof(Worker));
    void* handles = std::calloc(n, sizeof(pthread_t));
    void* results = std::calloc(n, sizeof(CompletedDepth));
    if (block == nullptr || handles == nullptr || results == nullptr) {
        std::free(block);
        std::free(handles);
        std::free(results);
        return false;
    }
    std::free(workers);
    std::free(search_threads);
    std::free(completed);
    workers = static_cast<Worker*>(block);
    search_threads = static_cast<pthread_t*>(handles);
    completed = static_cast<CompletedDepth*>(results);
    worker_count = n;
    // The pages are written here, on one thread, rather than by the first search: a page a
    // search thread first reads and then writes is remapped, and each remapping interrupts
    // every processor that runs one of the threads (with a thousand threads, for seconds).
    workers_clear();
    return true;
}

// The deepest lines plus the quiescence search need more than a small default stack.
static bool start_thread(pthread_t& handle, void* (*body)(void*), void* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, size_t(8) << 20);
    bool ok = pthread_create(&handle, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

// The driver sleeps between its looks at the limits, and wakes early when the last search
// thread is done.
static std::mutex poll_lock;
static std::condition_variable poll_signal;

// The helper threads wait here until all of them have been started. Helpers that searched at
// once would take processor time from the thread still starting the others: with many more
// threads than processors, starting them all took seconds. The first thread searches at once,
// so that its first depths are done before the others share the processors with it.
static std::mutex gate_lock;
static std::condition_variable gate_signal;
static bool gate_open;

static void gate_set(bool open) {
    {
        std::lock_guard guard(gate_lock);
        gate_open = open;
    }
    if (open) gate_signal.notify_all();
}

static void gate_pass() {
    std::unique_lock guard(gate_lock);
    gate_signal.wait(guard, [] { return gate_open; });
}

static void* search_thread(void* arg) {
    Worker& w = *static_cast<Worker*>(arg);
    if (w.index > 0) gate_pass();
    search_iterate(w, completed[w.index]);
    if (searches_running.fetch_sub(1) == 1) {
        { std::lock_guard guard(poll_lock); }
        poll_signal.notify_one();
    }
    return nullptr;
}

// MultiPV asks for lines; there are no more of them than root moves to search.
static int32_t line_count() {
    const int32_t wanted = strength_lines(options.multiPV);
    if (wanted <= 1) return 1;
    Move list[MAX_MOVES];
    int n = limits.searchmovesCount > 0 ? limits.searchmovesCount : generate_legal(root, list);
    return std::clamp(n, 1, wanted);
}

static void prepare_search() {
    tb_prepare_root();
    {
        std::lock_guard guard(info.lock);
        info.lines = line_count();
        info.last_depth = 0;
        info.best_move = 0;
        info.ponder_move = 0;
        info.instability = 0.5;
        info.start = now_ms();
    }
    // Only the low six bits date an entry; wrap before the sign bit rather than overflow.
    hash_date = int32_t((uint32_t(hash_date) + 1) & 0x7fffffff);
    for (size_t i = 0; i < worker_count; ++i) {
        workers[i].key_stack = root_keys;
        workers[i].index = uint32_t(i);
        completed[i].depth = 0;
        std::atomic_ref<uint64_t>(workers[i].nodes).store(0, std::memory_order_relaxed);
        std::atomic_ref<uint64_t>(workers[i].tbHits).store(0, std::memory_order_relaxed);
    }
    time_budget();
}

// Threads for the workers from `first` on; returns the index past the last one started.
static size_t start_searches(size_t first) {
    size_t started = first;
    searches_running.store(worker_count);
    for (; started < worker_count; ++started)
        if (!start_thread(search_threads[started], search_thread, &workers[started])) break;
    if (started < worker_count) {
        searches_running.fetch_sub(worker_count - started);
        emit("info string only %zu of %zu search threads started\n", started, worker_count);
    }
    return started;
}

// What the looks at the limits of one search keep between them.
static struct {
    int64_t t0;
    int64_t progressAt;
    bool tight;
    int64_t nextLook;  // without threads: when the search next hands over
} looks;

// The command loop's turn while a search runs without threads (see driver_set_loop_turn).
static void (*loop_turn)(int wait_ms);

// One look: prints progress, and raises `stop_flag` when the search is to end.
static bool look_at_limits() {
    if (int64_t elapsed = now_ms() - info.start; elapsed >= looks.progressAt) {
        report_progress(elapsed);
        looks.progressAt += 1000;
    }
    // Lines nobody can read are not worth searching for.
    if (output_lost()) stop_flag.store(true);
    if (!limits.infinite.load()) {
        // Threads that ran out of depths while pondering have nothing left to add.
        if (searches_running.load() == 0) stop_flag.store(true);
        else if (completed_depth() > 0 && limit_reached(now_ms() - looks.t0, nodes_total, reported_instability))
            stop_flag.store(true);
        else if (looks.tight && tight_time_up()) stop_flag.store(true);
    }
    return stop_flag.load();
}

// Without threads the search calls this every few thousand nodes: every POLL_MS it gives the
// command loop its turn and looks at the limits, as the driver thread does elsewhere.
static void look_from_search() {
    int64_t now = now_ms();
    if (now < looks.nextLook) return;
    looks.nextLook = now + POLL_MS;
    if (loop_turn != nullptr) loop_turn(0);
    look_at_limits();
}

// Returns when the search is to end, with `stop_flag` raised.
static void poll_limits() {
    const std::chrono::microseconds interval(looks.tight ? TIGHT_POLL_US : POLL_MS * 1000);
    for (;;) {
        if constexpr (SEARCH_ON_LOOP_THREAD) {
            // The search has ended here already: what is left is to wait for "stop" or
            // "ponderhit" when it was endless.
            if (look_at_limits()) return;
            if (loop_turn != nullptr) loop_turn(int(POLL_MS));
        } else {
            {
                std::unique_lock guard(poll_lock);
                poll_signal.wait_for(guard, interval,
                                     [] { return searches_running.load() == 0 && !limits.infinite.load(); });
            }
            if (look_at_limits()) return;
        }
    }
}

// A search stopped before its first depth completed has no best move of its own; a GUI
// still needs a legal move whenever there is one. A depth limit below 1 asks for none.
static void fill_missing_best_move() {
    if (info.best_move != 0 || limits.depth < 1) return;
    Move list[MAX_MOVES];
    if (limits.searchmovesCount > 0) info.best_move = limits.searchmoves[0];
    else if (generate_legal(root, list) > 0) info.best_move = list[0];
}

static void print_bestmove() {
    std::lock_guard guard(info.lock);
    fill_missing_best_move();
    strength_choose(info.best_move, info.ponder_move);
    char best[6], ponder[6];
    move_to_text(root, info.best_move, best, options.chess960);
    if (info.ponder_move == 0) {
        emit("bestmove %s\n", best);
        return;
    }
    Position after;
    position_play(after, root, info.best_move);
    move_to_text(after, info.ponder_move, ponder, options.chess960);
    emit("bestmove %s ponder %s\n", best, ponder);
}

static uint64_t run_search(bool clearStop) {
    int64_t t0 = now_ms();
    if (clearStop) stop_flag.exchange(false);
    prepare_search();
    looks = {t0, PROGRESS_AFTER_MS, clock_tight, t0 + POLL_MS};
    checkpoint_hook = look_from_search;
    // On a tight clock every hand-over between threads can cost milliseconds on a busy
    // machine: the thread that drives the search also searches the first worker, which
    // watches the clock itself. Without threads it searches it always.
    size_t first = SEARCH_ON_LOOP_THREAD || (clock_tight && !limits.infinite.load()) ? 1 : 0;
    gate_set(false);
    size_t started = start_searches(first);
    gate_set(true);
    if (first == 1) search_thread(&workers[0]);
    poll_limits();
    checkpoint_hook = nullptr;
    for (size_t i = first; i < started; ++i) pthread_join(search_threads[i], nullptr);
    // A deeper line of a helper thread is printed as the last line, and its move answers.
    const CompletedDepth& chosen = completed[choose_thread(completed, started)];
    search_report(chosen.depth, chosen.score, nodes_total(), chosen.pv, false);
    driver_done.store(true);
    print_bestmove();
    return nodes_total();
}

uint64_t search_go() { return run_search(true); }

// The command loop cleared the stop flag before this thread existed, so a "stop" read
// right after "go" is never wiped out here.
static void* driver_body(void*) {
    run_search(false);
    return nullptr;
}

void driver_start() {
    if (driver_started) {
        // The caller should have ended the previous search with driver_finish; if it did
        // not, one that now runs under infinite limits would never end.
        if (limits.infinite.load()) stop_flag.exchange(true);
        driver_wait();
    }
    stop_flag.exchange(false);
    // A tight clock's search ends within half the clock by itself: it runs right here,
    // without the hand-over to a driver thread; without threads every search runs here.
    time_budget();
    if (SEARCH_ON_LOOP_THREAD || (clock_tight && !limits.infinite.load())) {
        run_search(false);
        return;
    }
    driver_done.store(false);
    if (!start_thread(driver_thread, driver_body, nullptr)) {
        emit("info string cannot start the search\n");
        emit("bestmove 0000\n");
        return;
    }
    driver_started = true;
}

void driver_wait() {
    if (!driver_started) return;
    pthread_join(driver_thread, nullptr);
    driver_started = false;
}

bool driver_running() { return driver_started; }

// A search that ends by itself: no infinite flag, and a move time, a clock, a node count
// or a depth short of the default to run out of. Plain "go", or a ponder search whose
// "ponderhit" left nothing but the default depth, would run all but forever.
static bool ends_by_itself() {
    return !limits.infinite.load() &&
           (limits.movetime != 0 || limits.time != 0 || limits.inc != 0 || limits.nodes != 0 ||
            limits.depth < MAX_DEPTH);
}

bool driver_stop_endless() {
    if (ends_by_itself()) return false;
    limits.infinite.exchange(false);
    stop_flag.exchange(true);
    return true;
}

void driver_finish(void (*wait_step)()) {
    if (!driver_started) return;
    // Only a search under limits of its own can keep the caller waiting for long.
    if (!driver_stop_endless() && wait_step != nullptr)
        while (!driver_done.load()) wait_step();
    driver_wait();
}

void driver_set_loop_turn(void (*turn)(int wait_ms)) { loop_turn = turn; }
