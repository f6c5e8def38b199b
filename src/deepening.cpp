#include "deepening.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hash.h"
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

void search_iterate(Worker& w) {
    Move pv[MAX_PLY + 1] = {};
    int score = 0;
    for (int depth = 1; depth <= limits.depth; ++depth) {
        try {
            score = depth == 1 ? search(w, root, 0, 1, -MATE, MATE, pv, 0)
                               : search_aspirated(w, depth, score, pv);
        } catch (const SearchStopped&) {
            w.key_stack.count = root_keys.count;
            break;
        }
        search_report(depth, score, nodes_total(), pv, false);
        // Only a mated root scores -MATE, and every deeper depth would say the same. A
        // stalemated root goes on deepening like any other: its depths are cheap.
        if (score == -MATE) break;
    }
    if (!limits.infinite.load()) stop_flag.exchange(true);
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

static void print_report(int depth, int score, uint64_t nodes, const Move* pv) {
    char scoreText[16];
    score_text(score, scoreText);
    // One buffer, one write: a "readyok" from the command loop never lands inside the line.
    char line[128 + 6 * (MAX_PLY + 1)];
    char* end = line + sizeof line;
    char* out = line + std::snprintf(line, sizeof line,
                                     "info depth %d score %s time %lld nodes %llu hashfull %d pv",
                                     depth, scoreText, (long long)(now_ms() - info.start),
                                     (unsigned long long)nodes, hash_usage());
    append_pv(out, end, pv);
    emit("%s\n", line);
}

void search_report(int depth, int score, uint64_t nodes, const Move* pv, bool partial) {
    std::lock_guard guard(info.lock);
    if (info.last_depth >= depth) return;
    print_report(depth, score, nodes, pv);
    if (pv[0] == info.best_move) {
        if (!partial) info.instability -= 0.24;
    } else {
        info.instability += 0.6 * std::pow(double(std::max<uint64_t>(options.threads, 1)), -0.08);
    }
    if (!partial) info.last_depth = depth;
    info.best_move = pv[0];
    info.ponder_move = pv[0] != 0 ? pv[1] : 0;
}
