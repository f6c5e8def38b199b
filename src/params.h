// The 31 evaluation parameters, their table by name, and the tables derived from them.
#pragma once
#include <cstdint>
#include <string_view>

struct EvalPair {
    int32_t op, eg;
};
// Pair arithmetic wraps like the machine does: parameters may hold any int32, and an
// overflowing sum must not be undefined behaviour.
inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline EvalPair operator+(EvalPair a, EvalPair b) { return {wrap_add(a.op, b.op), wrap_add(a.eg, b.eg)}; }
inline EvalPair operator-(EvalPair a, EvalPair b) { return {wrap_sub(a.op, b.op), wrap_sub(a.eg, b.eg)}; }
inline EvalPair operator-(EvalPair a) { return {wrap_sub(0, a.op), wrap_sub(0, a.eg)}; }
inline EvalPair& operator+=(EvalPair& a, EvalPair b) { return a = a + b; }
inline EvalPair& operator-=(EvalPair& a, EvalPair b) { return a = a - b; }
inline bool operator==(EvalPair a, EvalPair b) { return a.op == b.op && a.eg == b.eg; }

// Parameters may hold any int32 ("set" validates nothing): sums and products of them are
// taken in 64 bits and brought back to int32 by wrapping, which is ordinary int32
// arithmetic whenever nothing overflows.
inline int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Pair i of a flat parameter array (op first).
inline EvalPair pair_at(const int32_t* values, int i) { return {values[2 * i], values[2 * i + 1]}; }

// PieceValue has a seventh entry for NB_PIECE that is always 0 (an empty square is worth nothing).
extern int32_t PieceValue[7];
extern int32_t KnightPstSeed[24];
extern int32_t RookPstSeed[24];
extern int32_t QueenPstSeed[24];
extern int32_t BishopPstSeed[64];
extern int32_t KingPstSeed[64];
extern int32_t PawnPstSeed[48];
// Rows: 0 knight, 1 bishop, 2 rook, 3 queen diagonal, 4 queen orthogonal; 15 pairs each.
extern int32_t Mobility[5][30];
extern int32_t RookOpen[2];
extern int32_t BishopPair[2];
extern int32_t Ahead[1];
extern int32_t Hanging[6];
extern int32_t RingAttack[6];
extern int32_t RingDefense[6];
extern int32_t CheckAttack[4];
extern int32_t CheckDefense[4];
extern int32_t XRay[3];
extern int32_t SafetyCurveParam[2];
extern int32_t Isolated[4];
extern int32_t Backward[4];
extern int32_t Doubled[2];
extern int32_t Shield[24];
extern int32_t Connected[12];
extern int32_t Distance[2];
extern int32_t PasserBonus[12];
extern int32_t PasserAdjust[6];
extern int32_t FreePasser[4];

inline EvalPair mobility(int row, int n) { return pair_at(Mobility[row], n); }

struct TuneParam {
    char name[64];
    int32_t* values;
    uint64_t count;
};
constexpr int PARAM_COUNT = 31;
// A constant table, so that names can be checked while compiling (the option names a build
// is given).
inline constexpr TuneParam TuneParams[PARAM_COUNT] = {
    {"PieceValue", PieceValue, 6},
    {"KnightPstSeed", KnightPstSeed, 24},
    {"RookPstSeed", RookPstSeed, 24},
    {"QueenPstSeed", QueenPstSeed, 24},
    {"BishopPstSeed", BishopPstSeed, 64},
    {"KingPstSeed", KingPstSeed, 64},
    {"PawnPstSeed", PawnPstSeed, 48},
    {"MobilityKnight", Mobility[0], 18},
    {"MobilityBishop", Mobility[1], 28},
    {"MobilityRook", Mobility[2], 30},
    {"MobilityQueenDiagonal", Mobility[3], 28},
    {"MobilityQueenOrthogonal", Mobility[4], 30},
    {"RookOpen", RookOpen, 2},
    {"BishopPair", BishopPair, 2},
    {"Ahead", Ahead, 1},
    {"Hanging", Hanging, 6},
    {"RingAttack", RingAttack, 6},
    {"RingDefense", RingDefense, 6},
    {"CheckAttack", CheckAttack, 4},
    {"CheckDefense", CheckDefense, 4},
    {"XRay", XRay, 3},
    {"SafetyCurveParam", SafetyCurveParam, 2},
    {"Isolated", Isolated, 4},
    {"Backward", Backward, 4},
    {"Doubled", Doubled, 2},
    {"Shield", Shield, 24},
    {"Connected", Connected, 12},
    {"Distance", Distance, 2},
    {"PasserBonus", PasserBonus, 12},
    {"PasserAdjust", PasserAdjust, 6},
    {"FreePasser", FreePasser, 4},
};
// The index of the entry with exactly this name, or -1.
constexpr int param_index(std::string_view name) {
    for (int i = 0; i < PARAM_COUNT; i++)
        if (name == TuneParams[i].name) return i;
    return -1;
}
// The entry with exactly this name, or nullptr.
inline const TuneParam* find_param(std::string_view name) {
    const int i = param_index(name);
    return i < 0 ? nullptr : &TuneParams[i];
}

extern EvalPair PieceSquare[2][6][64];
extern int32_t PhaseTotal;
extern int32_t SafetyCurve[4096];

void init_piece_square();
// PhaseTotal and SafetyCurve; also rebuilds the derived square sets.
void init_eval_tables();
