// Parameter storage with its defaults, the table by name, and the derived tables.
#include "params.h"
#include <climits>
#include <cmath>
#include <cstring>
#include "bitboard.h"

// The seventh value stands for an empty square: capturing nothing gains nothing.
int32_t PieceValue[7] = {640, 640, 1036, 1970, 32000, 169, 0};
int32_t KnightPstSeed[24] = {-56, -19, -32, -14, -15, -4, 7,   4,  -31, -12, -11, -2,
                             15,  1,   33,  10,  28,  9,  13,  3,  -9,  -1,  -37, -7};
int32_t RookPstSeed[24] = {-13, 0,  -2, 3,  2,  4,  5, 4, -6, -6, -2, -7,
                           -2,  -2, -6, -3, 0,  0,  -2, 0, 13, 12, -1, -3};
int32_t QueenPstSeed[24] = {-3, -28, -4, -14, -2, -3, 1,  2,  -6, -15, 5,  -8,
                            4,  8,   0,  17,  -2, 13, 2,  4,  -2, -4,  1,  -13};
int32_t BishopPstSeed[64] = {
    -6,  -2, -2, 2,  -11, 4,  1,  -5,  // r = 0
    -3,  -3, 15, 2,  9,   9,  -9, 5,   // r = 1
    -2,  -6, 8,  -2, 3,   4,  13, 3,   // r = 2
    19,  -7, -1, 7,  0,   0,  -1, 4,   // r = 3
    -11, -1, -2, -2, 0,   2,  -2, 1,   // r = 4
    -3,  5,  -4, -1, 1,   1,  0,  6,   // r = 5
    2,   -3, -5, -3, 3,   -1, -5, 4,   // r = 6
    1,   10, -8, 1,  1,   4,  5,  -3,  // r = 7
};
int32_t KingPstSeed[64] = {
    59,  -138, 91, -102, 59,  -64, 26,  -56,  // r = 0
    54,  -83,  76, -53,  44,  -17, 4,   -3,   // r = 1
    32,  -69,  50, -17,  7,   1,   -46, 26,   // r = 2
    17,  -24,  24, 2,    1,   23,  -40, 43,   // r = 3
    2,   -27,  15, 3,    -19, 26,  -53, 59,   // r = 4
    -8,  -72,  16, -33,  -29, 1,   -56, 20,   // r = 5
    -16, -75,  17, -39,  -12, -29, -53, 1,    // r = 6
    -4,  -119, 3,  -115, -21, -57, -55, -27,  // r = 7
};
int32_t PawnPstSeed[48] = {
    -5, -4, 8,  3,  7,  4,  -5, 6,   // r = 1
    -9, -4, 3,  -1, -5, 0,  11, -1,  // r = 2
    -8, 6,  3,  0,  5,  -1, 39, -6,  // r = 3
    2,  3,  -1, 4,  4,  3,  22, -1,  // r = 4
    -1, 8,  12, 3,  -9, -4, -2, 5,   // r = 5
    -6, -3, 2,  1,  -4, -2, 2,  1,   // r = 6
};
int32_t Mobility[5][30] = {
    {-38, -48, -18, -30, -15, -21, 4, 0, 9, 16, 20, 34, 34, 28, 35, 46, 29, 47},
    {-66, -70, -42, -35, -16, -30, -7, -19, 12, -2, 24, 16, 37, 33,
     27,  50,  41,  55,  45,  65,  55, 37,  71, 65, 71, 56, 120, 95},
    {-60, -46, -33, -51, -19, -28, -6, -22, -5, -3, -5, 1,  9,  2,  19,
     5,   27,  19,  41,  38,  57,  33, 56,  40, 48, 43, 57, 48, 72, 56},
    {-27, -41, -9, -29, -12, -4, -4, -8, 0,  -1, 11, 13, 11, 23,
     17,  41,  13, 13,  23,  47, 28, 50, 34, 24, 16, 32, 24, 87},
    {-24, -64, -19, -25, -16, -11, -9, -4, -2, -10, 4,  -10, 2,  16, 9,
     14,  13,  14,  21,  26,  8,   37, 21, 43, 25,  48, 19,  45, 24, 54},
};
int32_t RookOpen[2] = {20, 33};
int32_t BishopPair[2] = {77, 122};
int32_t Ahead[1] = {20};
int32_t Hanging[6] = {119, 71, 118, 233, 0, 42};
int32_t RingAttack[6] = {38, 51, 77, 75, 0, 20};
int32_t RingDefense[6] = {21, 29, 52, 45, 0, 0};
int32_t CheckAttack[4] = {84, 102, 108, 106};
int32_t CheckDefense[4] = {31, 55, 40, 48};
int32_t XRay[3] = {83, 116, 85};
int32_t SafetyCurveParam[2] = {1062, 800};
int32_t Isolated[4] = {15, 25, 41, 25};
int32_t Backward[4] = {12, 18, 37, 15};
int32_t Doubled[2] = {28, 36};
int32_t Shield[24] = {21, 19, 8,  12, 17, 11,  // king on file a or h
                      31, 23, 5,  7,  5,  3,   // b or g
                      25, 17, 12, 14, 17, 13,  // c or f
                      25, 18, 16, 10, 7,  6};  // d or e
int32_t Connected[12] = {8, -4, 18, 2, 20, 7, 42, 21, 34, 58, 48, 68};
int32_t Distance[2] = {9, 9};
int32_t PasserBonus[12] = {-3, 7, 2, 15, 18, 20, 57, 61, 150, 155, 264, 270};
int32_t PasserAdjust[6] = {-1, 4, 12, 50, 72, 91};
int32_t FreePasser[4] = {13, 14, 35, 97};

EvalPair PieceSquare[2][6][64];
int32_t PhaseTotal;
int32_t SafetyCurve[4096];

namespace {

int mirrored_file(int s) {
    int f = file_of(s);
    return f <= 3 ? f : 7 - f;
}

EvalPair white_entry(int p, int s) {
    const int64_t v = PieceValue[p];
    const int r = rank_of(s), m = mirrored_file(s);
    switch (p) {
    case KNIGHT:
    case ROOK:
    case QUEEN: {
        const int32_t* seed = p == KNIGHT ? KnightPstSeed : p == ROOK ? RookPstSeed : QueenPstSeed;
        EvalPair f = pair_at(seed, m), rk = pair_at(seed, 4 + r);
        return {wrap32(v + f.op + rk.op), wrap32(v + f.eg + rk.eg)};
    }
    case BISHOP: {
        EvalPair b = pair_at(BishopPstSeed, r * 4 + m);
        return {wrap32(v + b.op), wrap32(v + b.eg)};
    }
    case KING:
        return pair_at(KingPstSeed, r * 4 + m);
    default: {
        // A pawn's endgame worth is pinned at 200; its PieceValue is the mean of both phases.
        int64_t op = 2 * v - 200, eg = 200;
        if (r >= 1 && r <= 6) {
            EvalPair b = pair_at(PawnPstSeed, (r - 1) * 4 + m);
            op += b.op;
            eg += b.eg;
        }
        return {wrap32(op), wrap32(eg)};
    }
    }
}

// Rounded power, held inside int32 whatever the exponent: pow(0, negative) is
// infinite and large exponents overflow.
int32_t rounded_power(int i, int32_t exponentMilli) {
    double x = std::pow(double(i), exponentMilli * 0.001) + 0.5;
    if (!(x < 2147483647.0)) return INT32_MAX;
    return int32_t(x);
}

}  // namespace

void init_piece_square() {
    for (int p = 0; p < 6; ++p)
        for (int s = 0; s < 64; ++s) {
            EvalPair e = white_entry(p, s);
            PieceSquare[WHITE][p][s] = e;
            // Negating INT32_MIN would overflow; it wraps to itself like the sums above.
            PieceSquare[BLACK][p][s ^ 56] = {wrap32(-int64_t(e.op)), wrap32(-int64_t(e.eg))};
        }
}

void init_eval_tables() {
    init_derived_sets();
    PhaseTotal = wrap32(4 * (int64_t(PieceValue[KNIGHT]) + PieceValue[BISHOP] + PieceValue[ROOK]) +
                      2 * int64_t(PieceValue[QUEEN]));
    for (int i = 0; i < 4096; ++i) {
        int32_t v = rounded_power(i, SafetyCurveParam[0]);
        if (v > SafetyCurveParam[1]) {
            // Past the limit the curve climbs by one per step. A limit below the very first
            // power (only a negative limit can be) has no earlier entry: the curve starts at 0.
            // The climb saturates at INT32_MAX rather than overflowing.
            if (i == 0)
                v = 0;
            else
                v = SafetyCurve[i - 1] == INT32_MAX ? INT32_MAX : SafetyCurve[i - 1] + 1;
        }
        SafetyCurve[i] = v;
    }
}
