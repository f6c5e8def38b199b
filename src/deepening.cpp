#include "deepening.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "hash.h"
#include "notation.h"
#include "search.h"
#include "timemgt.h"
#include "state.h"
#include "workers.h"

SearchInfo info;

void score_text(int score, char* buffer) {
    score = std::clamp(score, -MATE, MATE);
    if (std::abs(score) < MATE_BOUND) std::snprintf(buffer, 16, "cp %d", score / 2);
    else if (score > 0) std::snprintf(buffer, 16, "mate %d", (MATE + 1 - score) / 2);
    else std::snprintf(buffer, 16, "mate %d", (-MATE - 1 - score) / 2);
}

AspirationWindow aspiration_start(int score) {
    return {std::max(score - 15, -MATE), std::min(score + 15, MATE), 15};
}

bool aspiration_widen(AspirationWindow& w, int r) {
    // A window already open to the bound on the failing side cannot widen: a result beyond
    // it is the bound itself (a mated root would otherwise fail low forever).
    if (r <= w.alpha) {
        if (w.alpha == -MATE) return false;
        w.beta = (w.alpha + w.beta) / 2;
        w.alpha = std::max(w.alpha - w.delta, -MATE);
    } else if (r >= w.beta) {
        if (w.beta == MATE) return false;
        w.alpha = (w.alpha + w.beta) / 2;
        w.beta = std::min(w.beta + w.delta, MATE);
    } else {
        return false;
    }
    w.delta += w.delta / 2;
    return true;
}

static int search_aspirated(Worker& w, int depth, int previous, Move* pv) {
    AspirationWindow window = aspiration_start(previous);
    for (;;) {
        int r = search(w, root, 0, depth, window.alpha, window.beta, pv, 0);
        if (!aspiration_widen(window, r)) return r;
    }
}

// Lines searched one after another at each depth, each leaving out the first moves of the
// lines before it, each with its own window. Every thread searches them (the helpers fill
// the table); only the first reports, so the lines of a depth are one thread's.
// After a completed depth: a tight clock is not left to the driver's next look (on a tight
// clock the driver searches itself and does not look while it does).
static bool tight_clock_ends() {
    if (!clock_tight) return false;
    tight_depth_completed();
    return !limits.infinite.load() && tight_time_up();
}

static void search_lines(Worker& w) {
    const int count = info.lines;
    const bool reporter = w.index == 0;
    RootLine lines[MULTIPV_MAX];
    Move skip[MULTIPV_MAX];
    w.rootSkip = skip;
    for (int depth = 1; depth <= limits.depth; ++depth) {
        worker_seldepth_reset(w);
        try {
            for (int i = 0; i < count; ++i) {
                RootLine& line = lines[i];
                w.rootSkipCount = i;
                w.rootFirst = depth > 1 ? line.pv[0] : 0;
                w.rootQuiet = !reporter || i > 0;
                line.score = depth == 1 ? search(w, root, 0, 1, -MATE, MATE, line.pv, 0)
                                        : search_aspirated(w, depth, line.score, line.pv);
                skip[i] = line.pv[0];
            }
        } catch (const SearchStopped&) {
            w.key_stack.count = root_keys.count;
            break;
        }
        // Best first; a later line that came out better than an earlier one moves up.
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && lines[j].score > lines[j - 1].score; --j) std::swap(lines[j], lines[j - 1]);
        if (reporter) search_report_lines(depth, lines, count, nodes_total());
        if (mate_reached(lines[0].score) || (reporter && tight_clock_ends())) break;
    }
    w.rootSkipCount = 0;
    w.rootFirst = 0;
    if (reporter && !limits.infinite.load()) stop_flag.exchange(true);
}

// Helper threads leave out depths by a pattern fixed by their index (runs of 1 to 4 depths
// searched, then as many left out, each thread at its own phase), so that at any moment
// the threads are spread over neighbouring depths instead of all repeating one search.
constexpr int SkipSize[20] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int SkipPhase[20] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

static bool helper_skips(uint32_t index, int depth) {
    if (index == 0 || depth == 1) return false;
    uint32_t i = (index - 1) % 20;
    return (depth + SkipPhase[i]) / SkipSize[i] % 2 != 0;
}

// Read without the report lock: every helper reads it at each depth, and with many more
// threads than processors a helper preempted while holding the lock held up all the others.
int completed_depth() {
    return std::atomic_ref<int32_t>(info.last_depth).load(std::memory_order_relaxed);
}

// Written under the report lock, so the lock's holders may read it plainly.
static void set_completed_depth(int depth) {
    std::atomic_ref<int32_t>(info.last_depth).store(depth, std::memory_order_relaxed);
}

// Only the first thread prints lines, watches the clock and ends the search; the others
// search until it stops them and leave their completed depths for the choice of the answer.
void search_iterate(Worker& w, CompletedDepth& done) {
    w.rootSkipCount = 0;
    w.rootFirst = 0;
    w.rootQuiet = w.index > 0;
    if (info.lines > 1) return search_lines(w);
    Move pv[MAX_PLY + 1] = {};
    int score = 0;
    // A helper goes on past the depth limit until the first thread ends the search, rather
    // than sit idle; what it finds there only fills the table and is never the answer.
    const int lastDepth = w.index == 0 ? limits.depth : MAX_DEPTH;
    for (int depth = 1; depth <= lastDepth; ++depth) {
        // A helper also leaves out the depths the first thread has completed: their results
        // would never be chosen.
        if (helper_skips(w.index, depth) || (w.index > 0 && depth <= completed_depth())) continue;
        worker_seldepth_reset(w);
        try {
            score = depth == 1 ? search(w, root, 0, 1, -MATE, MATE, pv, 0)
                               : search_aspirated(w, depth, score, pv);
        } catch (const SearchStopped&) {
            w.key_stack.count = root_keys.count;
            break;
        }
        if (depth <= limits.depth) {
            done.depth = depth;
            done.score = score;
            std::copy(std::begin(pv), std::end(pv), done.pv);
        }
        if (w.index == 0) {
            search_report(depth, score, nodes_total(), pv, false);
            if (tight_clock_ends()) break;
        }
        // Only a mated root scores -MATE, and every deeper depth would say the same. A
        // stalemated root goes on deepening like any other: its depths are cheap.
        if (score == -MATE || mate_reached(score)) break;
    }
    if (w.index == 0 && !limits.infinite.load()) stop_flag.exchange(true);
}

size_t choose_thread(const CompletedDepth* done, size_t count) {
    size_t best = 0;
    for (size_t i = 1; i < count; ++i) {
        if (done[i].depth > done[best].depth ||
            (best != 0 && done[i].depth == done[best].depth && done[i].score > done[best].score))
            best = i;
    }
    return best;
}

// The moves' texts are made against the positions they are played in (castling text
// depends on it), so the line walks two scratch positions along the variation.
static char* append_pv(char* out, const char* end, const Move* pv) {
    Position scratch[2];
    scratch[0] = root;
    for (int i = 0; pv[i] != 0 && i <= MAX_PLY; ++i) {
        const Position& here = scratch[i & 1];
        char text[6];
        move_to_text(here, pv[i], text, options.chess960);
        out += std::snprintf(out, size_t(end - out), " %s", text);
        position_play(scratch[(i + 1) & 1], here, pv[i]);
    }
    return out;
}

static int32_t seldepth_max() {
    int32_t deepest = 0;
    for (size_t i = 0; i < worker_count; ++i) deepest = std::max(deepest, worker_seldepth(workers[i]));
    return deepest;
}

static unsigned long long nodes_per_second(uint64_t nodes, int64_t elapsed) {
    return (unsigned long long)(double(nodes) * 1000.0 / double(std::max<int64_t>(elapsed, 1)));
}

// `multipv` 0 leaves the field out (a single line); a partial report's score is a lower bound.
static void print_report(int depth, int score, uint64_t nodes, const Move* pv, int multipv, bool partial) {
    char scoreText[16], lineText[24] = "";
    score_text(score, scoreText);
    if (multipv > 0) std::snprintf(lineText, sizeof lineText, " multipv %d", multipv);
    const int64_t elapsed = now_ms() - info.start;
    // One buffer, one write: a "readyok" from the command loop never lands inside the line.
    char line[192 + 6 * (MAX_PLY + 1)];
    char* end = line + sizeof line;
    char* out = line + std::snprintf(line, sizeof line,
                                     "info depth %d seldepth %d%s score %s%s time %lld nodes %llu nps %llu "
                                     "hashfull %d pv",
                                     depth, seldepth_max(), lineText, scoreText, partial ? " lowerbound" : "",
                                     (long long)elapsed, (unsigned long long)nodes,
                                     nodes_per_second(nodes, elapsed), hash_usage());
    append_pv(out, end, pv);
    emit("%s\n", line);
}

// The reported line's first move becomes the best move; a change of it makes the time
// budget grow, a confirmation at a completed depth makes it shrink.
static void note_best_move(const Move* pv, bool partial) {
    if (pv[0] == info.best_move) {
        if (!partial) info.instability -= 0.24;
    } else {
        info.instability += 0.6 * std::pow(double(std::max<uint64_t>(options.threads, 1)), -0.08);
    }
    info.best_move = pv[0];
    info.ponder_move = pv[0] != 0 ? pv[1] : 0;
}

void search_report(int depth, int score, uint64_t nodes, const Move* pv, bool partial) {
    std::lock_guard guard(info.lock);
    if (completed_depth() >= depth) return;
    print_report(depth, score, nodes, pv, options.multiPV > 1 ? 1 : 0, partial);
    note_best_move(pv, partial);
    if (!partial) set_completed_depth(depth);
}

void search_report_lines(int depth, const RootLine* lines, int count, uint64_t nodes) {
    std::lock_guard guard(info.lock);
    if (completed_depth() >= depth) return;
    for (int i = 0; i < count; ++i) print_report(depth, lines[i].score, nodes, lines[i].pv, i + 1, false);
    note_best_move(lines[0].pv, false);
    set_completed_depth(depth);
}

void report_root_move(const Worker& w, int depth, Move m, int number) {
    if (w.index != 0 || now_ms() - info.start < PROGRESS_AFTER_MS) return;
    char text[6];
    move_to_text(root, m, text, options.chess960);
    emit("info depth %d currmove %s currmovenumber %d\n", depth, text, number);
}

void report_progress(int64_t elapsed) {
    uint64_t nodes = nodes_total();
    emit("info nodes %llu nps %llu hashfull %d time %lld\n", (unsigned long long)nodes,
         nodes_per_second(nodes, elapsed), hash_usage(), (long long)elapsed);
}
