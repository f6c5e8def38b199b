// Pawn skeleton, king shelter and passed pawns, cached per worker by the pawn-and-king key.
#include "pawns.h"
#include <algorithm>
#include "position.h"

namespace {

// 64-bit sums, wrapped to int32 at the end: the same as int32 arithmetic, without
// overflow whatever values "set" put into the parameters.
struct Sum {
    int64_t op = 0, eg = 0;
    void add(EvalPair p) { op += p.op; eg += p.eg; }
    void sub(EvalPair p) { op -= p.op; eg -= p.eg; }
};

int relative_rank(int c, int s) { return c == WHITE ? rank_of(s) : 7 - rank_of(s); }
int mirrored_file(int s) { return file_of(s) <= 3 ? file_of(s) : 7 - file_of(s); }

// Adds one Shield entry for each own pawn ahead of the king on its file or an adjacent one. The
// row comes from the king's mirrored file, not the pawn's: with a white king on g1, a pawn on g2
// reads Shield[1 * 6 + 1 - 1] = Shield[6].
int64_t shelter(const Position& pos, int c, int kO) {
    const int m = mirrored_file(kO);
    int64_t op = 0;
    for (Bitboard b = (FrontAdjacent[c][kO] | FrontFile[c][kO]) & pieces(pos, c, PAWN); b;)
        op += Shield[m * 6 + relative_rank(c, pop_lsb(b)) - 1];
    return op;
}

}  // namespace

// Scores one side from its own viewpoint and ORs its passed pawns into `passers`, so the caller
// must clear that first. Pawns must stand on relative ranks 1 to 6, which keeps `stop` on the
// board and r - 1 within the tables.
EvalPair eval_pawns(const Position& pos, int c, const Bitboard attacked[2][7], Bitboard& passers) {
    const int them = c ^ 1;
    const Bitboard P = pieces(pos, c, PAWN), E = pieces(pos, them, PAWN), A = P | E;
    if (!P) return {0, 0};
    const int kO = king_square(pos, c), kT = king_square(pos, them);
    const int forward = c == WHITE ? 8 : -8;
    Sum sum;
    sum.op = shelter(pos, c, kO);
    // Only the largest king-distance term counts, and starting at 0 keeps it from becoming a
    // penalty.
    int64_t best = 0;
    for (Bitboard b = P; b;) {
        const int s = pop_lsb(b);
        const int stop = s + forward, r = relative_rank(c, s);
        best = std::max(best, int64_t(Distance[1]) * KingDistance[stop][kT] -
                                  int64_t(Distance[0]) * KingDistance[stop][kO]);
        const Bitboard ahead = A & FrontFile[c][s];
        const Bitboard neighbours = P & AdjacentFileMask[file_of(s)];
        // Blocked on its file (by either colour) the weakness matters less: index 0.
        const int i = ahead ? 0 : 1;
        // At most one of these three terms applies. A pawn with no neighbours whose stop square is
        // attacked by an enemy pawn counts as backward, not isolated.
        if (neighbours & (RankMask[rank_of(s)] | RankMask[rank_of(s - forward)]))
            sum.add(pair_at(Connected, r - 1));
        else if (!(P & FrontAdjacent[them][stop]) && (attacked[them][PAWN] & square_bb(stop)))
            sum.sub(pair_at(Backward, i));
        else if (!neighbours)
            sum.sub(pair_at(Isolated, i));
        if (P & square_bb(stop)) sum.sub(pair_at(Doubled, 0));
        // `ahead` includes own pawns, so the rear pawn of a doubled pair is not passed.
        if (!ahead && !(FrontAdjacent[c][s] & E)) {
            passers |= square_bb(s);
            sum.add(pair_at(PasserBonus, r - 1));
            if (r >= 3) {
                const int64_t a = PasserAdjust[r - 1];
                sum.eg += a * KingDistance[stop][kT] - (a * KingDistance[stop][kO]) / 2;
            }
        }
        sum.eg += KingDistance[s][kT] - KingDistance[s][kO];
    }
    sum.eg += best;
    return {wrap32(sum.op), wrap32(sum.eg)};
}

PawnResult probe_pawns(PawnEntry* cache, const Position& pos, const Bitboard attacked[2][7]) {
    const uint64_t key = pos.pawnKingKey;
    PawnEntry& e = cache[key & (PAWN_CACHE_SIZE - 1)];
    // A slot shared by two keys is simply recomputed and overwritten.
    if (e.key != key) {
        e.key = key;
        e.passers = 0;
        const EvalPair w = eval_pawns(pos, WHITE, attacked, e.passers);
        const EvalPair b = eval_pawns(pos, BLACK, attacked, e.passers);
        e.score = {wrap32(int64_t(w.op) - b.op), wrap32(int64_t(w.eg) - b.eg)};
    }
    return {e.score, e.passers};
}
