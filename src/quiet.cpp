#include "quiet.h"

#include <algorithm>

#include "eval.h"
#include "gen.h"
#include "position.h"
#include "score.h"
#include "sort.h"

namespace {

// Deeper lines are scored by their static evaluation: captures run out long before this.
constexpr int MAX_CAPTURE_PLY = 24;

// The side to move's best over standing pat (not in check) and its captures and promotions
// that do not lose material, or over every evasion in check; alpha-beta without a table.
int capture_value(Worker& w, const Position& pos, int alpha, int beta, int ply) {
    Move list[MAX_MOVES];
    const int count = generate_legal(pos, list);
    const bool inCheck = pos.checkers != 0;
    if (count == 0) return inCheck ? -MATE + ply : 0;
    int best = -MATE;
    if (!inCheck || ply >= MAX_CAPTURE_PLY) {
        best = evaluate(w, pos);
        if (best >= beta || ply >= MAX_CAPTURE_PLY) return best;
        alpha = std::max(alpha, best);
    }
    for (int i = 0; i < count && alpha < beta; i++) {
        const Move m = list[i];
        if (!inCheck && (!is_tactical(pos, m) || see(pos, m) < 0)) continue;
        Position child;
        position_play(child, pos, m);
        const int v = -capture_value(w, child, -beta, -alpha, ply + 1);
        best = std::max(best, v);
        alpha = std::max(alpha, v);
    }
    return best;
}

}  // namespace

bool position_is_quiet(Worker& w, const Position& pos) {
    if (pos.checkers != 0) return false;
    const int standing = evaluate(w, pos);
    return capture_value(w, pos, standing, standing + 1, 0) <= standing;
}

int capture_line_value(Worker& w, const Position& pos) { return capture_value(w, pos, -MATE, MATE, 0); }
