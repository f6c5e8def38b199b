#include "deepening.h"

#include <algorithm>
#include <atomic>

#include "report.h"
#include "search.h"
#include "state.h"
#include "strength.h"
#include "timemgt.h"
#include "worker.h"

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

int search_aspirated(Worker& w, const Position& pos, int depth, int previous, Move* pv) {
    AspirationWindow window = aspiration_start(previous);
    for (;;) {
        int r = search(w, pos, 0, depth, window.alpha, window.beta, pv, 0);
        if (!aspiration_widen(window, r)) return r;
    }
}

// After a completed depth: a tight clock is not left to the driver's next look (on a tight
// clock the driver searches itself and does not look while it does).
static bool tight_clock_ends() {
    if (!clock_tight) return false;
    tight_depth_completed(reported_instability());
    return !limits.infinite.load() && tight_time_up();
}

// Lines searched one after another at each depth, each leaving out the first moves of the
// lines before it, each with its own window. Every thread searches them (the helpers fill
// the table); only the first reports, so the lines of a depth are one thread's.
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
                                        : search_aspirated(w, root, depth, line.score, line.pv);
                skip[i] = line.pv[0];
            }
        } catch (const SearchStopped&) {
            w.key_stack.count = root_keys.count;
            break;
        }
        // Best first; a later line that came out better than an earlier one moves up.
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && lines[j].score > lines[j - 1].score; --j) std::swap(lines[j], lines[j - 1]);
        if (reporter) {
            search_report_lines(depth, lines, count, nodes_total());
            for (int i = 0; i < count; ++i) strength_note_line(i, lines[i].score, lines[i].pv);
        }
        if (mate_reached(lines[0].score) || (reporter && (tight_clock_ends() || strength_budget_spent(nodes_total()))))
            break;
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
                               : search_aspirated(w, root, depth, score, pv);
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
            if (tight_clock_ends() || strength_budget_spent(nodes_total())) break;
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
