// The static evaluation: attack sets, mobility, king danger, threats, piece terms,
// the cached pawn structure and the tapered blend.
#include "eval.h"
#include <bit>
#include "pawns.h"
#include "position.h"
#include "state.h"
#include "worker.h"

const int32_t SkillNoise[21] = {0,   1036, 873, 735, 620, 522, 440, 370, 312, 263, 222,
                                187, 157,  132, 112, 94,  79,  67,  56,  47,  40};

namespace {

constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAull;
constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ull;
// How much of the endgame edge survives a small material lead, by the leader's pawn count.
constexpr int EndgameScale[9] = {5, 2, 1, 0, 0, 0, 0, 0, 0};

// Each colour's own terms, positive when good for it. Kept in 64 bits and wrapped to int32
// once at the end, which is int32 arithmetic without overflow for any parameter values.
struct Sum {
    int64_t op = 0, eg = 0;
    void add(EvalPair p) { op += p.op; eg += p.eg; }
};

struct Eval {
    const Position& pos;
    Bitboard occ;
    // Every entry is written before it is read (king and pawns first, then piece_attacks):
    // left unset here, so that no evaluation starts by clearing the table.
    Bitboard attacked[2][7];
    Sum e[2];
    explicit Eval(const Position& p) : pos(p), occ(occupancy(p)) {}
};

// Knights, then rooks and queens along ranks and files, then bishops and queens along
// diagonals. Sliders look through friendly sliders of their own kind of line.
void piece_attacks(Eval& ev, int c) {
    const Position& pos = ev.pos;
    Bitboard(&att)[7] = ev.attacked[c];
    const Bitboard own = pos.colourBB[c];
    const Bitboard area = ~(pieces(pos, c, PAWN) | pieces(pos, c, KING) | ev.attacked[c ^ 1][PAWN]);
    att[KNIGHT] = att[BISHOP] = att[ROOK] = att[QUEEN] = 0;
    for (Bitboard b = pieces(pos, c, KNIGHT); b;) {
        const Bitboard a = KnightAttackSet[pop_lsb(b)];
        att[KNIGHT] |= a;
        ev.e[c].add(mobility(0, popcount(a & area)));
    }
    const Bitboard rookLike = own & (pos.pieceBB[ROOK] | pos.pieceBB[QUEEN]);
    for (Bitboard b = rookLike; b;) {
        const int s = pop_lsb(b), t = pos.board[s];
        const Bitboard a = rook_attacks(s, ev.occ & ~rookLike);
        att[t] |= a;
        ev.e[c].add(mobility(2 * (t - 1), popcount(a & area)));
    }
    const Bitboard bishopLike = own & (pos.pieceBB[BISHOP] | pos.pieceBB[QUEEN]);
    for (Bitboard b = bishopLike; b;) {
        const int s = pop_lsb(b), t = pos.board[s];
        const Bitboard a = bishop_attacks(s, ev.occ & ~bishopLike);
        att[t] |= a;
        ev.e[c].add(mobility(t, popcount(a & area)));
    }
    att[6] = att[KNIGHT] | att[BISHOP] | att[ROOK] | att[QUEEN];
}

// One group of king attackers: n counts the kinds present, w weighs attacks against defence.
void weigh(const Bitboard hits, const Bitboard defended, int32_t attack, int32_t defence, int64_t& n,
           int64_t& w) {
    if (!hits) return;
    ++n;
    w += int64_t(attack) * popcount(hits) - int64_t(defence) * popcount(hits & defended);
}

int danger_index(const Eval& ev, int c) {
    const Position& pos = ev.pos;
    const int them = c ^ 1, kc = king_square(pos, c);
    const Bitboard(&ours)[7] = ev.attacked[c];
    const Bitboard(&theirs)[7] = ev.attacked[them];
    int64_t n = 0, w = 0;
    const Bitboard zone = ours[KING] & ~ours[PAWN];
    for (int t : {KNIGHT, BISHOP, ROOK, QUEEN, PAWN})
        weigh(zone & theirs[t], ours[6], RingAttack[t], RingDefense[t], n, w);

    const Bitboard safe = ~(ours[PAWN] | ours[KING] | pos.colourBB[them]);
    const Bitboard bd = bishop_attacks(kc, ev.occ), rd = rook_attacks(kc, ev.occ);
    const Bitboard checks[4] = {KnightAttackSet[kc], bd, rd, bd | rd};
    for (int t : {KNIGHT, BISHOP, ROOK, QUEEN})
        weigh(theirs[t] & checks[t] & safe, ours[6], CheckAttack[t], CheckDefense[t], n, w);

    // Sliders aimed at the king through anything but pawns.
    const Bitboard theirQueens = pieces(pos, them, QUEEN);
    Bitboard x = ((pieces(pos, them, BISHOP) | theirQueens) & bishop_attacks(kc, 0)) |
                 ((pieces(pos, them, ROOK) | theirQueens) & rook_attacks(kc, 0));
    while (x) {
        const int s = pop_lsb(x);
        if (LineSegment[kc][s] & pos.pieceBB[PAWN]) continue;
        ++n;
        w += XRay[pos.board[s] - BISHOP];
    }
    // Defence weights above attack weights (possible only through "set") make w negative.
    const int64_t index = (n + 1) * w / 4;
    return index < 0 ? 0 : index > 4095 ? 4095 : int(index);
}

Bitboard threatened(const Eval& ev, int c) {
    const Position& pos = ev.pos;
    const Bitboard(&ours)[7] = ev.attacked[c];
    const Bitboard(&theirs)[7] = ev.attacked[c ^ 1];
    const Bitboard pieceSet = pos.colourBB[c] & ~pos.pieceBB[PAWN];
    const Bitboard queens = pieces(pos, c, QUEEN);
    const Bitboard heavy = pieces(pos, c, ROOK) | queens;
    const Bitboard undefended = ~(ours[6] | ours[PAWN] | ours[KING]);
    return (pieceSet & theirs[PAWN]) | (heavy & (theirs[KNIGHT] | theirs[BISHOP])) | (queens & theirs[ROOK]) |
           (pieces(pos, c, PAWN) & theirs[6] & undefended);
}

void safety_and_threats(Eval& ev, int c) {
    const Position& pos = ev.pos;
    const int them = c ^ 1;
    Sum& e = ev.e[c];
    e.op -= SafetyCurve[danger_index(ev, c)];
    for (Bitboard t = threatened(ev, c); t;) e.op -= Hanging[pos.board[pop_lsb(t)]];

    const Bitboard pawns = pieces(pos, c, PAWN);
    const Bitboard reach = pawns & ev.attacked[them][KING] & ~(ev.attacked[c][PAWN] | ev.attacked[c][KING]);
    e.eg -= int64_t(Hanging[PAWN]) * popcount(reach);
}

void piece_terms(Eval& ev, int c) {
    const Position& pos = ev.pos;
    Sum& e = ev.e[c];
    const Bitboard bishops = pieces(pos, c, BISHOP);
    if ((bishops & LIGHT_SQUARES) && (bishops & DARK_SQUARES)) e.add(pair_at(BishopPair, 0));

    const Bitboard pawns = pieces(pos, c, PAWN), enemyPawns = pieces(pos, c ^ 1, PAWN);
    for (Bitboard b = pieces(pos, c, ROOK); b;) {
        const Bitboard front = FrontFile[c][pop_lsb(b)];
        if (!(front & pawns)) e.op += RookOpen[(front & enemyPawns) ? 0 : 1];
    }
    const Bitboard blocking = c == WHITE ? pawns << 8 : pawns >> 8;
    e.op -= int64_t(Ahead[0]) * popcount(pos.colourBB[c] & ~pos.pieceBB[PAWN] & blocking);
}

// Passers whose way forward is clear; they depend on the other pieces, so not cached.
int64_t free_passers(const Position& pos, Bitboard passers) {
    int64_t eg = 0;
    while (passers) {
        const int s = pop_lsb(passers);
        const int c = colour_on(pos, s);
        const int r = c == WHITE ? rank_of(s) : 7 - rank_of(s);
        const int stop = c == WHITE ? s + 8 : s - 8;
        if (r < 3 || (occupancy(pos) & square_bb(stop))) continue;
        eg += c == WHITE ? FreePasser[r - 3] : -int64_t(FreePasser[r - 3]);
    }
    return eg;
}

int32_t blend(const Position& pos, EvalPair us, EvalPair them) {
    const int32_t opD = wrap32(int64_t(us.op) - them.op);
    int32_t egD = wrap32(int64_t(us.eg) - them.eg);
    const int stronger = egD > 0 ? pos.sideToMove : pos.sideToMove ^ 1;
    if (int64_t(pos.pieceMaterial[stronger]) - pos.pieceMaterial[stronger ^ 1] < PieceValue[ROOK]) {
        const int k = popcount(pieces(pos, stronger, PAWN));
        egD = wrap32(egD - int64_t(EndgameScale[k]) * egD / 8);
    }
    // All piece values zero leave no phase to blend by: treat it as an endgame.
    if (PhaseTotal == 0) return egD;
    const int32_t npm = wrap32(int64_t(pos.pieceMaterial[WHITE]) + pos.pieceMaterial[BLACK]);
    const int32_t egWeight = wrap32(int64_t(PhaseTotal) - npm);
    // Each product of two int32 fits in 64 bits; their sum could reach 2^63 only with
    // opD = npm = egD = egWeight = INT32_MIN, which needs PhaseTotal = 0, excluded above.
    return wrap32((int64_t(opD) * npm + int64_t(egD) * egWeight) / PhaseTotal);
}

// A deterministic perturbation that cycles with the node count.
int32_t skill_noise(uint64_t nodes) {
    int level = skill_in_force();
    if (level < 1) return 0;
    if (level > 20) level = 20;
    const uint32_t n = uint32_t(nodes), range = uint32_t(SkillNoise[level]);
    return int32_t(n % range) - SkillNoise[level];
}

}  // namespace

int evaluate(Worker& worker, const Position& pos) {
    worker_add_node(worker);
    // The pawn cache entry is read after the attack tables are built: on its way meanwhile.
    __builtin_prefetch(&worker.pawnCache[pos.pawnKingKey & (PAWN_CACHE_SIZE - 1)]);
    Eval ev(pos);
    ev.e[WHITE].add(pos.pstScore);
    for (int c : {WHITE, BLACK}) {
        ev.attacked[c][KING] = KingAttackSet[king_square(pos, c)];
        ev.attacked[c][PAWN] = pawn_attacks(c, pieces(pos, c, PAWN));
    }
    for (int c : {WHITE, BLACK}) piece_attacks(ev, c);
    for (int c : {WHITE, BLACK}) {
        safety_and_threats(ev, c);
        piece_terms(ev, c);
    }
    const PawnResult pawns = probe_pawns(worker.pawnCache, pos, ev.attacked);
    ev.e[WHITE].add(pawns.score);
    ev.e[WHITE].eg += free_passers(pos, pawns.passers);

    const EvalPair e[2] = {{wrap32(ev.e[WHITE].op), wrap32(ev.e[WHITE].eg)},
                           {wrap32(ev.e[BLACK].op), wrap32(ev.e[BLACK].eg)}};
    const int us = pos.sideToMove;
    const int32_t result = blend(pos, e[us], e[us ^ 1]);
    return wrap32(int64_t(result) + skill_noise(worker_nodes(worker)));
}
