// Move generators, the legality test and perft.
#pragma once
#include <cstdint>
#include <functional>
#include "move.h"
#include "position.h"

// Room for every move the generators can write for any legal position (218 legal at most).
constexpr int MAX_MOVES = 256;

Move* generate_pawn_moves(const Position& pos, Move* list, Bitboard targets, bool subPromotions);
Move* generate_piece_moves(const Position& pos, Move* list, Bitboard targets, bool kingMoves);
Move* generate_castlings(const Position& pos, Move* list);
Move* generate_evasions(const Position& pos, Move* list, bool subPromotions);
bool move_is_legal(const Position& pos, Bitboard pinned, Move m);

// Perft's generation: every pseudo-legal move in generation order.
Move* generate_all(const Position& pos, Move* list);
// The legal moves in generation order; returns their number.
int generate_legal(const Position& pos, Move* list);

// The number of legal moves, counted from the move sets without writing a list.
int count_legal(const Position& pos);
// The leaves of the legal move tree to `depth` (1 at depth 0 or below).
uint64_t perft(const Position& pos, int depth);
// The same count, handing each root move and its own count to `line` as it is done, in
// generation order.
uint64_t perft_divide(const Position& pos, int depth, const std::function<void(Move, uint64_t)>& line);
