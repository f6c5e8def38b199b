#include "pawns.h"
EvalPair eval_pawns(const Position&, int, const Bitboard[2][7], Bitboard&) { return {0, 0}; }  // STUB
PawnResult probe_pawns(Worker&, const Position&, const Bitboard[2][7]) { return {{0, 0}, 0}; }  // STUB
