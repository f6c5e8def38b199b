#include "search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include "checkpoint.h"
#include "endgame.h"
#include "eval.h"
#include "gen.h"
#include "hash.h"
#include "report.h"
#include "sort.h"
#include "state.h"
#include "timemgt.h"
#include "worker.h"

int32_t Reduction[128][192];

namespace {

constexpr int FutilityMargin[7] = {0, 130, 264, 410, 510, 672, 840};
constexpr int RazorMargin[6] = {0, 229, 438, 495, 878, 1094};
// A table result holds at any depth; stored deeper than searched, it outlives the entries of
// the searches around it.
constexpr int TB_DEPTH_BONUS = 6;
constexpr int SeeThreshold[2][6] = {{0, 0, 0, 0, -179, -358}, {0, -33, -132, -297, -528, -825}};

// Contempt is stored as given; kept well clear of the mate range here so a draw score
// can never pass for a mate.
constexpr int CONTEMPT_LIMIT = 15000;

// Tuning values can push an evaluation anywhere in 32 bits; the search keeps it inside the
// scores that are neither mates nor table results, with room for the tempo that a null
// move adds on top.
constexpr int EVAL_LIMIT = TABLE_WIN_BOUND - 2 * TEMPO - 1;

int eval_in_range(int64_t v) { return int(std::clamp<int64_t>(v, -EVAL_LIMIT, EVAL_LIMIT)); }

// Room for the longest line from any ply, terminator included.
using PvLine = Move[MAX_PLY + 1];

void push_key(Worker& w, uint64_t key) { w.key_stack.keys[w.key_stack.count++] = key; }
void pop_key(Worker& w) { --w.key_stack.count; }

bool proves_at_most(const HashHit& hit, int alpha) { return hit.score <= alpha && hit.bound != BOUND_LOWER; }
bool proves_at_least(const HashHit& hit, int beta) { return hit.score >= beta && hit.bound != BOUND_UPPER; }

// The stored eval, or the stored score when its bound says the eval is off in that direction.
int refined_eval(const HashHit& hit) {
    if (hit.eval < hit.score && hit.bound != BOUND_UPPER) return hit.score;
    if (hit.eval > hit.score && hit.bound != BOUND_LOWER) return hit.score;
    return hit.eval;
}

int bound_of(int best, int alpha, int beta) {
    if (best >= beta) return BOUND_LOWER;
    if (best > alpha) return BOUND_EXACT;
    return BOUND_UPPER;
}

// pv <- m, then the child's line up to its terminator, never past the end of this ply's room.
void copy_pv(Move* pv, Move m, const Move* childPv, int ply) {
    pv[0] = m;
    for (int i = 0; i < MAX_PLY - ply; ++i) {
        pv[i + 1] = childPv[i];
        if (!childPv[i]) break;
    }
}

bool bare_minor_pieces(const Position& pos) {
    Bitboard heavy = pos.pieceBB[PAWN] | pos.pieceBB[ROOK] | pos.pieceBB[QUEEN];
    return popcount(occupancy(pos)) <= 3 && !heavy;
}

Move root_hash_move(const Worker& w, Move stored) {
    if (w.rootFirst) return w.rootFirst;
    std::lock_guard<std::mutex> guard(info.lock);
    return info.last_depth > 0 ? info.best_move : stored;
}

// A root move outside "go searchmoves", or one of the MultiPV lines already found; any
// other is reported as the root's move `number` as it starts.
bool root_skips(const Worker& w, int depth, Move m, int number) {
    const Move* end = w.rootSkip + w.rootSkipCount;
    if (!root_move_allowed(m) || std::find(w.rootSkip, end, m) != end) return true;
    report_root_move(w, depth, m, number);
    return false;
}

// A root searched with moves left out has no value of its own to store.
bool root_restricted(const Worker& w) { return w.rootSkipCount > 0 || limits.searchmovesCount > 0; }

}  // namespace

void init_reduction() {
    for (int d = 0; d < 128; ++d)
        for (int m = 0; m < 192; ++m)
            Reduction[d][m] = d == 0 || m == 0
                                  ? 0
                                  : int(0.4 * std::log(double(std::min(d, 31))) +
                                        1.057 * std::log(double(std::min(m, 31))));
}

int draw_score(int ply) {
    int contempt = std::clamp(options.contempt, -CONTEMPT_LIMIT, CONTEMPT_LIMIT);
    return ply % 2 ? 2 * contempt : -2 * contempt;
}

bool is_draw(Worker& w, const Position& pos, int ply) {
    (void)ply;
    if (pos.rule50 >= 100) {
        if (!pos.checkers) return true;
        // Checkmate outranks the fifty-move rule; a legal evasion lets the draw stand. A
        // pinned piece's block is generated too, so each one passes the move loop's test.
        Move list[MAX_MOVES];
        Move* end = generate_evasions(pos, list, false);
        Bitboard pinned = pinned_pieces(pos);
        return std::any_of(list, end, [&](Move m) { return move_is_legal(pos, pinned, m); });
    }
    if (pos.rule50 >= 4 && keys_repeat(w.key_stack, pos.rule50)) return true;
    return bare_minor_pieces(pos);
}

int node_eval(Worker& w, const Position& pos, int ply) {
    if (pos.checkers) return -MATE;
    const KeyStack& ks = w.key_stack;
    // After a null move the static value is the parent's seen from the other side; at the
    // root there is no parent entry to read, so it is evaluated.
    if (ply > 0 && ks.count >= 2 && (ks.keys[ks.count - 2] ^ ks.keys[ks.count - 1]) == ZobristTurn)
        return 2 * TEMPO - w.evalStack[ply - 1];
    return eval_in_range(int64_t(evaluate(w, pos)) + TEMPO);
}

int qsearch(Worker& w, const Position& pos, int ply, int depth, int alpha, int beta, bool pvNode, Move* pv) {
    if (pvNode) pv[0] = 0;
    worker_reach(w, ply);
    if (ply > 0 && is_draw(w, pos, ply)) return draw_score(ply);

    HashHit hit;
    Move hashMove = 0;
    int standPat;
    if (hash_probe(pos.key, ply, hit)) {
        if (!pvNode && (proves_at_most(hit, alpha) || proves_at_least(hit, beta))) return hit.score;
        w.evalStack[ply] = hit.eval;
        standPat = refined_eval(hit);
        hashMove = hit.move;
    } else {
        w.evalStack[ply] = node_eval(w, pos, ply);
        standPat = w.evalStack[ply];
    }
    if (ply > MAX_PLY - 1) return standPat;

    const bool inCheck = pos.checkers != 0;
    const int alphaAtEntry = alpha;
    int best = -MATE;
    if (!inCheck) {
        best = standPat;
        if (best > alpha) {
            alpha = best;
            if (best >= beta) return best;
        }
    }

    MovePicker mp;
    picker_init(w, mp, pos, depth, hashMove);
    Bitboard pinned = pinned_pieces(pos);
    PvLine childPv;
    Position child;
    Move bestMove = 0;
    int legal = 0;
    while (alpha < beta && mp.next < mp.count) {
        int32_t x;
        Move m = picker_next(mp, pos, x);
        if (!move_is_legal(pos, pinned, m)) continue;
        ++legal;
        if (x < 0) continue;
        if (x == 0 && w.evalStack[ply] + 97 <= alpha) continue;

        position_play(child, pos, m);
        hash_prefetch(child.key);
        push_key(w, child.key);
        int v;
        if (depth >= -7 || inCheck) {
            v = -qsearch(w, child, ply + 1, depth - 1, -beta, -alpha, pvNode, childPv);
        } else {
            // Deep in a capture sequence: score the capture statically instead of recursing.
            v = eval_in_range(int64_t(x) + w.evalStack[ply]);
            if (pvNode) childPv[0] = 0;
        }
        pop_key(w);

        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                bestMove = m;
                if (pvNode) copy_pv(pv, m, childPv, ply);
            }
        }
    }

    if (inCheck && legal == 0) return ply - MATE;
    if (best == -MATE) return std::max(alpha, ply - MATE + 1);
    hash_store(pos.key, ply, 0, best, w.evalStack[ply], bestMove, bound_of(best, alphaAtEntry, beta));
    return best;
}

namespace {

// What the node entry hands to its move loop.
struct NodeState {
    HashHit hit;  // zero fields when the probe missed
    Bitboard pinned;
    bool inCheck;
};

int move_loop(Worker& w, const Position& pos, int ply, int depth, int alpha, int beta, Move* pv, Move excluded,
              const NodeState& node, Move* childPv, Position& child) {
    const HashHit& hit = node.hit;
    const bool pvNode = alpha + 1 < beta;
    const bool prunable = !pvNode && depth <= 5;
    const int singularBound = hit.score - 2 * depth;

    MovePicker mp;
    picker_init(w, mp, pos, depth, hit.move);
    Move quiets[MAX_MOVES];
    int quietCount = 0;
    int a = alpha, best = -MATE, count = 0, lmrQuiets = 0;
    Move bestMove = 0;

    while (mp.next < mp.count) {
        Move m = picker_pick(mp);
        // The score the picker gave m when it scored the list. Deeper nodes update the
        // statistics while this one runs, so re-reading them here would prune and reduce
        // other moves. The hash move carries INT32_MAX instead of its statistics, but it
        // always comes out first: it is skipped (illegal or excluded) or counted first, and
        // the late-move rules that read this score all need count > 1.
        const int32_t order = mp.scores[mp.next - 1];
        if (m == excluded || !move_is_legal(pos, node.pinned, m)) continue;
        if (ply == 0 && root_skips(w, depth, m, count + 1)) continue;
        if (excluded && count > 3) break;
        ++count;
        const bool tactical = is_tactical(pos, m);
        if (!tactical) quiets[quietCount++] = m;

        position_play(child, pos, m);
        // Issued as soon as the key is known, so the slot is on its way while the pruning
        // rules run (a pruned move wastes one prefetch).
        hash_prefetch(child.key);
        const bool improving = ply < 2 || w.evalStack[ply] > w.evalStack[ply - 2];
        const bool givesCheck = child.checkers != 0;
        // The exchange value is read only by the pruning rules, the check extension and the
        // reduction of captures; a quiet move that none of them looks at never needs it.
        const int32_t x = prunable || givesCheck || tactical ? picker_exchange(mp, pos) : 0;

        if (prunable && !givesCheck) {
            if (x < SeeThreshold[tactical][depth]) continue;
            if (depth <= 4 && !tactical && count >= 3 * depth + 2 * improving) break;
            if (depth < 4 && !tactical && count > 1 && order < 0) break;
        }

        int e;
        if (hit.bound != BOUND_UPPER && depth >= 5 && ply > 0 && m == hit.move && hit.depth >= depth - 4) {
            // The hash move is singular when every other move falls short of the bound
            // at reduced depth; the test runs on this node before the child is entered.
            if (std::abs(singularBound) > MATE - 1)
                e = 0;
            else
                e = search(w, pos, ply, depth - 4, singularBound, singularBound + 1, childPv, m) <= singularBound;
        } else {
            e = givesCheck && x >= 0;
        }

        push_key(w, child.key);
        const int nd = depth - 1 + e;
        int v;
        if (nd <= 0) {
            v = -qsearch(w, child, ply + 1, nd, -beta, -a, pvNode, childPv);
        } else if (count == 1) {
            v = -search(w, child, ply + 1, nd, -beta, -a, childPv, 0);
        } else {
            int r;
            if (tactical) {
                r = x < 0 ? 1 : 0;
            } else {
                // A composed position can hold more quiet moves than the table has columns.
                r = Reduction[nd][std::min(lmrQuiets + 1, 191)] + (improving ? 0 : 1);
                ++lmrQuiets;
                if (order >= 1024) r = std::max(r - 1, 0);
            }
            if (nd - r > 0)
                v = -search(w, child, ply + 1, nd - r, -a - 1, -a, childPv, 0);
            else
                v = -qsearch(w, child, ply + 1, nd - r, -a - 1, -a, false, childPv);
            if (r > 0 && v > a) v = -search(w, child, ply + 1, nd, -a - 1, -a, childPv, 0);
            if (pvNode && a < v && v < beta) v = -search(w, child, ply + 1, nd, -beta, -a, childPv, 0);
        }
        pop_key(w);

        if (v > best) {
            best = v;
            if (v > a) {
                a = v;
                bestMove = m;
                if (pvNode) {
                    copy_pv(pv, m, childPv, ply);
                    if (ply == 0 && depth >= 2 && count > 1 && !w.rootQuiet)
                        search_report(depth, v, nodes_total(), pv, true);
                }
            }
        }
        if (a >= beta) break;
    }

    if (count == 0) {
        if (excluded) return alpha;
        return node.inCheck ? ply - MATE : draw_score(ply);
    }
    if (best == -MATE) return std::max(a, ply - MATE + 1);
    if (!excluded && a > alpha && !is_tactical(pos, bestMove))
        history_update(w, pos, bestMove, quiets, quietCount, depth);
    if (ply == 0 && root_restricted(w)) return best;
    hash_store(pos.key ^ excluded, ply, depth, best, node.inCheck ? -MATE : w.evalStack[ply], bestMove,
               bound_of(best, alpha, beta));
    return best;
}

}  // namespace

int search(Worker& w, const Position& pos, int ply, int depth, int alpha, int beta, Move* pv, Move excluded) {
    search_checkpoint();
    if (stop_flag.load(std::memory_order_relaxed)) throw SearchStopped{};
    if (w.nodeLimit != 0 && worker_nodes(w) >= w.nodeLimit) throw SearchStopped{};
    // On a tight clock the driver's wake-ups may come too late on a busy machine.
    if (clock_tight && !limits.infinite.load(std::memory_order_relaxed) && tight_time_up()) {
        stop_flag.store(true);
        throw SearchStopped{};
    }
    // Rows of Reduction and the signed 8-bit depth of hash entries end at 127.
    depth = std::min(depth, MAX_DEPTH);
    pv[0] = 0;
    worker_reach(w, ply);
    if (ply > 0 && is_draw(w, pos, ply)) return draw_score(ply);

    const bool pvNode = alpha + 1 < beta;
    NodeState node{};
    int refined;
    const bool found = hash_probe(pos.key ^ excluded, ply, node.hit);
    if (found) {
        const HashHit& hit = node.hit;
        if (!pvNode && hit.depth >= depth && (proves_at_most(hit, alpha) || proves_at_least(hit, beta)))
            return hit.score;
        w.evalStack[ply] = hit.eval;
        refined = refined_eval(hit);
    } else {
        node.hit = HashHit{0, 0, 0, 0, BOUND_LOWER};
        w.evalStack[ply] = node_eval(w, pos, ply);
        refined = w.evalStack[ply];
    }

    // A table result is exact: a win is below every mate the search can still find.
    if (ply > 0 && !excluded && tb_probes(pos, depth, options.syzygyProbeDepth)) {
        int v;
        if (tb_node_score(w, pos, ply, draw_score(ply), v)) {
            hash_store(pos.key, ply, std::min(depth + TB_DEPTH_BONUS, MAX_DEPTH), v, w.evalStack[ply], 0, BOUND_EXACT);
            return v;
        }
    }

    if (ply == 0)
        node.hit.move = root_hash_move(w, node.hit.move);
    else if (ply > MAX_PLY - 1)
        return refined;

    node.inCheck = pos.checkers != 0;
    const bool hasPieces = pos.pieceMaterial[pos.sideToMove] != 0;
    PvLine childPv;
    Position child;

    if (depth <= 6 && !pvNode && !node.inCheck && hasPieces && refined >= beta + FutilityMargin[depth])
        return refined;

    if (depth <= 5 && !pvNode && !excluded && !node.inCheck && refined <= alpha - RazorMargin[depth]) {
        if (depth <= 2) return qsearch(w, pos, ply, 0, alpha, alpha + 1, false, childPv);
        int r = alpha - RazorMargin[depth];
        int v = qsearch(w, pos, ply, 0, r, r + 1, false, childPv);
        if (v <= r) return v;
    }

    if (!pvNode && depth >= 2 && !node.inCheck && w.evalStack[ply] >= beta && hasPieces) {
        const HashHit& hit = node.hit;
        int nd = depth - depth / 4 - 3 - (refined >= beta + 167 ? 1 : 0);
        // A stored result that already fails low at this depth says the null move is futile.
        bool futile = found && !excluded && hit.depth >= nd && hit.bound != BOUND_LOWER && hit.score < beta;
        if (!futile) {
            position_pass(child, pos);
            hash_prefetch(child.key);
            push_key(w, child.key);
            int v = nd > 0 ? -search(w, child, ply + 1, nd, -beta, -beta + 1, childPv, 0)
                           : -qsearch(w, child, ply + 1, nd, -beta, -beta + 1, false, childPv);
            pop_key(w);
            // A null-move result never proves a mate or a table win.
            if (v >= beta) return v < TABLE_WIN_BOUND ? v : beta;
        }
    }

    node.pinned = pinned_pieces(pos);

    if (!pvNode && depth >= 5 && !node.inCheck && beta + 300 <= MATE) {
        const int pb = beta + 300;
        MovePicker mp;
        picker_init(w, mp, pos, 0, node.hit.move);
        while (mp.next < mp.count) {
            int32_t x;
            Move m = picker_next(mp, pos, x);
            if (m == excluded || !move_is_legal(pos, node.pinned, m)) continue;
            if (x < pb - w.evalStack[ply]) break;
            position_play(child, pos, m);
            hash_prefetch(child.key);
            push_key(w, child.key);
            int v = -search(w, child, ply + 1, depth - 4, -pb, -pb + 1, childPv, 0);
            pop_key(w);
            if (v >= pb) return v;
        }
    }

    return move_loop(w, pos, ply, depth, alpha, beta, pv, excluded, node, childPv, child);
}
