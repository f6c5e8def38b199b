// The 16-bit move and its UCI text.
#pragma once
#include <cstdint>
#include "bitboard.h"

struct Position;
using Move = uint16_t;

inline int move_from(Move m) { return m & 63; }
inline int move_to(Move m) { return (m >> 6) & 63; }
inline int move_promotion(Move m) { return m >> 12; }
inline Move make_move(int from, int to, int promotion = NB_PIECE) {
    return Move(from + 64 * to + 4096 * promotion);
}

void square_to_text(int square, char* buffer);  // 3 bytes
void move_to_text(const Position& pos, Move m, char* buffer);  // 6 bytes
// Reads one token as the move it names in `pos`; 0 when the token is not move text.
// No legality check: see `move_parse_legal` in gen.h for that.
Move move_from_text(const Position& pos, const char* text);
