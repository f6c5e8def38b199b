#include "position.h"
uint64_t ZobristPiece[2][6][64], ZobristCastling[64], ZobristEnPassant[65], ZobristTurn;
void init_zobrist() {}  // STUB
void position_from_fen(Position&, const char*) {}  // STUB
bool position_read_fen(Position&, const char*, std::string& error) { error = "stub"; return false; }  // STUB
void position_to_fen(const Position&, char* b) { b[0] = 0; }  // STUB
void position_refresh(Position&) {}  // STUB
Bitboard pinned_pieces(const Position&) { return 0; }  // STUB
void position_play(Position&, const Position&, Move) {}  // STUB
void position_pass(Position&, const Position&) {}  // STUB
