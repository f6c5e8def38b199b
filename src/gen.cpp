#include "gen.h"
Move* generate_pawn_moves(const Position&, Move* l, Bitboard, bool) { return l; }  // STUB
Move* generate_piece_moves(const Position&, Move* l, Bitboard, bool) { return l; }  // STUB
Move* generate_castlings(const Position&, Move* l) { return l; }  // STUB
Move* generate_evasions(const Position&, Move* l, bool) { return l; }  // STUB
bool move_is_legal(const Position&, Bitboard, Move) { return false; }  // STUB
Move* generate_all(const Position&, Move* l) { return l; }  // STUB
int generate_legal(const Position&, Move*) { return 0; }  // STUB
Move move_parse_legal(const Position&, const char*) { return 0; }  // STUB
uint64_t perft(const Position&, int, int) { return 0; }  // STUB
