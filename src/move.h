// The 16-bit move and its UCI text.
#pragma once
#include <cstdint>
#include <string_view>
#include "bitboard.h"

struct Position;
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
// Castling is written as the king's two-square step, or with `chess960` as the king
// taking its own rook. The buffer holds 6 bytes.
void move_to_text(const Position& pos, Move m, char* buffer, bool chess960);
// Reads one token as the move it names in `pos`; 0 when the token is not move text. Both
// castling notations are read; the king's two-square step only without `chess960`.
// No legality check: see `move_parse_legal` in gen.h for that.
Move move_from_text(const Position& pos, const char* text, bool chess960);
