// Move text: reading and writing moves as UCI names them, in either castling notation, and reading them as PGN writes them.
#pragma once
#include <string_view>
#include "move.h"

struct Position;

// Castling is written as the king's two-square step, or with `chess960` as the king
// taking its own rook. The buffer holds 6 bytes.
void move_to_text(const Position& pos, Move m, char* buffer, bool chess960);
// Reads one token as the move it names in `pos`; 0 when the token is not move text. Both
// castling notations are read; the king's two-square step only without `chess960`.
// No legality check: `move_parse_legal` adds it.
Move move_from_text(const Position& pos, const char* text, bool chess960);
// The legal move that the token names in `pos`, or 0 when it names none.
Move move_parse_legal(const Position& pos, const char* text, bool chess960);
// The legal move that a standard algebraic token names in `pos` ("Nbd7", "exd5", "e8=Q+",
// "O-O", "0-0-0"; check marks and "!?" after it are passed over), or 0 when it names none or
// more than one.
Move move_from_san(const Position& pos, std::string_view san);
