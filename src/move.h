// The 16-bit move, castling's squares and square names.
#pragma once
#include <cstdint>
#include <string_view>
#include "bitboard.h"

using Move = uint16_t;

inline int move_from(Move m) { return m & 63; }
inline int move_to(Move m) { return (m >> 6) & 63; }
inline int move_promotion(Move m) { return m >> 12; }
inline Move make_move(int from, int to, int promotion = NB_PIECE) {
    return Move(from + 64 * to + 4096 * promotion);
}

// Castling is the king taking its own rook; these are the squares the two land on.
inline int castling_king_to(int king, int rook) { return (rook & 56) + (rook > king ? 6 : 2); }
inline int castling_rook_to(int king, int rook) { return (rook & 56) + (rook > king ? 5 : 3); }

void square_to_text(int square, char* buffer);  // 3 bytes
// The square named by the first two characters ("e4"), or NO_SQUARE.
int square_from_text(std::string_view text);
