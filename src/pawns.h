// Pawn structure, king shelter and passed pawns, and the cache of their scores.
#pragma once
#include <cstdint>
#include "bitboard.h"
#include "params.h"

struct Position;

struct PawnEntry {
    uint64_t key;
    Bitboard passers;
    EvalPair score;
};
constexpr int PAWN_CACHE_SIZE = 16384;

struct PawnResult {
    EvalPair score;
    Bitboard passers;
};

// `attacked` is the evaluation's table: [colour][piece type, 6 = all but king and pawns].
EvalPair eval_pawns(const Position& pos, int c, const Bitboard attacked[2][7], Bitboard& passers);
// `cache` holds PAWN_CACHE_SIZE entries, indexed by the pawn-and-king key.
PawnResult probe_pawns(PawnEntry* cache, const Position& pos, const Bitboard attacked[2][7]);
