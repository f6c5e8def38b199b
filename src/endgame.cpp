// The endgame tables in the search: the probes inside it, and the root's moves ranked by their
// distance to the next zeroing move, so that a won position is won within the fifty-move rule
// and a drawn one is not lost.
#include "endgame.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "gen.h"
#include "state.h"
#include "syzygy.h"
#include "timemgt.h"
#include "worker.h"

int tb_pieces;

namespace {

// What the root's ranking found: whether it ranked the root, the score it shows, and the
// probes it took.
struct {
    bool ranked;
    int score;
    uint64_t hits;
} root_result;

void count_hits(Worker& w, uint64_t n) {
    std::atomic_ref<uint64_t> hits(w.tbHits);
    hits.store(hits.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

// The classes of root moves, best last: a move's class is what it keeps of the result.
enum RootClass { LOSS, LOSS_AT_THE_LIMIT, DRAW, CURSED_WIN, WIN_AT_THE_LIMIT, WIN };

// `v` counts plies from the root to the next zeroing move; with the root's clock `h` the
// fifty-move rule (100 plies) decides what a win or loss that far off is worth. A win with
// v + h = 100 is kept unless v was rounded down by a ply, so it ranks just below sure wins.
RootClass class_of(int v, int h, bool fiftyMoveRule) {
    if (v > 0) {
        if (v + h <= 99) return WIN;
        if (v + h == 100) return WIN_AT_THE_LIMIT;
        return fiftyMoveRule ? DRAW : CURSED_WIN;
    }
    if (v == 0) return DRAW;
    if (!fiftyMoveRule) return LOSS;
    if (-v + h > 100) return DRAW;
    return -v + h == 100 ? LOSS_AT_THE_LIMIT : LOSS;
}

// Without the distance files the moves are ranked by their results alone.
bool values_from_wdl(const Position& pos, const Move* moves, int count, int* values) {
    for (int i = 0; i < count; ++i) {
        Position after;
        position_play(after, pos, moves[i]);
        int wdl;
        if (!tb_probe_wdl(after, wdl)) return false;
        constexpr int Value[5] = {1, 101, 0, -101, -1};  // by the opponent's result, -2..2
        values[i] = Value[wdl + 2];
    }
    return true;
}

int shown_score(RootClass best) {
    if (best >= WIN_AT_THE_LIMIT || best == CURSED_WIN) return TABLE_WIN - 1;
    return best == DRAW ? 0 : -TABLE_WIN + 1;
}

}  // namespace

void tb_refresh_pieces() {
    tb_pieces = std::min(std::max(options.syzygyProbeLimit, 0), tb_largest());
}

bool tb_node_score(Worker& w, const Position& pos, int ply, int draw, int& score) {
    int wdl;
    if (!tb_probe_wdl(pos, wdl)) return false;
    count_hits(w, 1);
    if (options.syzygy50MoveRule && (wdl == TB_CURSED_WIN || wdl == TB_BLESSED_LOSS)) wdl = TB_DRAW;
    score = wdl > 0 ? TABLE_WIN - ply : wdl < 0 ? -TABLE_WIN + ply : draw;
    return true;
}

void tb_prepare_root() {
    root_result = {false, 0, 0};
    if (tb_pieces == 0 || root.castlingRooks || popcount(occupancy(root)) > tb_pieces) return;
    Move moves[MAX_MOVES];
    int count = limits.searchmovesCount;
    if (count > 0) std::copy(limits.searchmoves, limits.searchmoves + count, moves);
    else count = generate_legal(root, moves);
    if (count == 0) return;
    int values[MAX_MOVES];
    if (!tb_root_values(root, moves, count, values) && !values_from_wdl(root, moves, count, values)) return;
    root_result.hits = uint64_t(count);

    RootClass classes[MAX_MOVES];
    RootClass best = LOSS;
    for (int i = 0; i < count; ++i) {
        classes[i] = class_of(values[i], root.rule50, options.syzygy50MoveRule);
        best = std::max(best, classes[i]);
    }
    int shortest = 1000;
    // The root has stood before in this game: choosing freely among winning moves could go
    // round in circles, so the shortest way to the next zeroing move is taken.
    if (best == WIN && keys_repeat(root_keys, root.rule50))
        for (int i = 0; i < count; ++i)
            if (classes[i] == WIN) shortest = std::min(shortest, values[i]);
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (classes[i] == best && (shortest == 1000 || values[i] == shortest)) limits.searchmoves[kept++] = moves[i];
    limits.searchmovesCount = kept;
    root_result.ranked = true;
    root_result.score = shown_score(best);
}

int tb_shown_score(int score) {
    if (!root_result.ranked || std::abs(score) >= MATE_BOUND) return score;
    return root_result.score;
}

uint64_t tb_hits_total() {
    uint64_t total = root_result.hits;
    for (size_t i = 0; i < worker_count; ++i)
        total += std::atomic_ref<uint64_t>(workers[i].tbHits).load(std::memory_order_relaxed);
    return total;
}
