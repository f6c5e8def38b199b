// Squares, square sets and every precomputed attack table.
#pragma once
#include <bit>
#include <cstdint>

using Bitboard = uint64_t;
using Square = int;

constexpr int NO_SQUARE = 64;
constexpr int WHITE = 0, BLACK = 1;
constexpr int KNIGHT = 0, BISHOP = 1, ROOK = 2, QUEEN = 3, KING = 4, PAWN = 5, NB_PIECE = 6;

inline int rank_of(int s) { return s >> 3; }
inline int file_of(int s) { return s & 7; }
inline Bitboard square_bb(int s) { return Bitboard(1) << s; }
inline int lsb(Bitboard b) { return std::countr_zero(b); }
inline int msb(Bitboard b) { return 63 - std::countl_zero(b); }
inline int popcount(Bitboard b) { return std::popcount(b); }
inline int pop_lsb(Bitboard& b) { int s = lsb(b); b &= b - 1; return s; }

extern Bitboard RankMask[8];
extern Bitboard FileMask[8];
extern Bitboard AdjacentFileMask[8];
extern Bitboard PawnAttackSet[2][64];
extern Bitboard KnightAttackSet[64];
extern Bitboard KingAttackSet[64];
extern Bitboard LineSegment[64][64];
extern Bitboard LineRay[64][64];
extern Bitboard FrontFile[2][64];
extern Bitboard FrontAdjacent[2][64];
extern int KingDistance[64][64];

extern Bitboard BishopMask[64], RookMask[64];
extern uint64_t BishopMagic[64], RookMagic[64];
extern int BishopShift[64], RookShift[64];
extern int BishopAttacks[64], RookAttacks[64];  // start of each square's block
extern Bitboard BishopStorage[5248];
extern Bitboard RookStorage[102400];

// Squares attacked by a whole set of pawns of colour c, by shifting (no wrap round the edges).
inline Bitboard pawn_attacks(int c, Bitboard pawns) {
    constexpr Bitboard NotA = ~Bitboard(0x0101010101010101), NotH = ~Bitboard(0x8080808080808080);
    return c == WHITE ? ((pawns & NotA) << 7) | ((pawns & NotH) << 9)
                      : ((pawns & NotA) >> 9) | ((pawns & NotH) >> 7);
}

// The same tables packed per square, so one lookup touches one cache line.
struct SliderLookup {
    Bitboard mask;
    uint64_t magic;
    const Bitboard* block;
    int shift;
};
extern SliderLookup BishopLookup[64], RookLookup[64];

inline Bitboard slider_attacks(const SliderLookup& l, Bitboard occ) {
    return l.block[((occ & l.mask) * l.magic) >> l.shift];
}
inline Bitboard bishop_attacks(int s, Bitboard occ) { return slider_attacks(BishopLookup[s], occ); }
inline Bitboard rook_attacks(int s, Bitboard occ) { return slider_attacks(RookLookup[s], occ); }

// Masks, lines, leapers and magic tables: once, before anything else.
void init_bitboards();
// Pawn spans, adjacent files and king distances; safe to rerun.
void init_derived_sets();
