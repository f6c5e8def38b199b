// The board record, FEN text and Zobrist keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "bitboard.h"
#include "move.h"
#include "params.h"

struct Position {
    Bitboard colourBB[2];
    Bitboard pieceBB[6];
    Bitboard castlingRooks;
    Bitboard enemyAttacks;
    Bitboard checkers;
    uint64_t key;
    uint64_t pawnKingKey;
    int32_t pieceMaterial[2];
    EvalPair pstScore;
    uint8_t board[64];
    int32_t sideToMove;
    int32_t epSquare;
    int32_t rule50;
};

constexpr int KEY_STACK_SIZE = 2048;
struct KeyStack {
    uint64_t keys[KEY_STACK_SIZE];
    int32_t count;
};
// Whether the newest key stands again among the keys since the last zeroing move (`rule50`
// plies), the same side to move and at least four plies back.
inline bool keys_repeat(const KeyStack& ks, int rule50) {
    const int n = ks.count;
    for (int i = 4; i <= rule50 && i < n; i += 2)
        if (ks.keys[n - 1] == ks.keys[n - 1 - i]) return true;
    return false;
}

extern uint64_t ZobristPiece[2][6][64];
extern uint64_t ZobristCastling[64];
extern uint64_t ZobristEnPassant[65];
extern uint64_t ZobristTurn;

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* PieceLetters[2] = {"NBRQKP.", "nbrqkp."};

void init_zobrist();
// The keys' generator: one step of a 64-bit sequence that any seed starts well.
uint64_t splitmix64(uint64_t& state);

inline Bitboard occupancy(const Position& p) { return p.colourBB[WHITE] | p.colourBB[BLACK]; }
inline Bitboard pieces(const Position& p, int c, int t) { return p.colourBB[c] & p.pieceBB[t]; }
inline int king_square(const Position& p, int c) { return lsb(pieces(p, c, KING)); }
inline int colour_on(const Position& p, int s) { return (p.colourBB[WHITE] >> s) & 1 ? WHITE : BLACK; }

// A position set up piece by piece, as reading a FEN does once its text is parsed: clear,
// put each piece (keys, piece-square sum and material follow it), set the side to move,
// castling rooks, en-passant square and clock, then complete (their keys and the derived sets).
void position_clear(Position& p);
void position_put(Position& p, int c, int t, int s);
void position_complete(Position& p);
// Reads well-formed FEN text; never writes outside the record, whatever the text.
void position_from_fen(Position& out, const char* fen);
// Checks that the text is a position the engine can play from. On failure returns false,
// leaves `out` untouched and puts a one-line reason into `error`.
bool position_read_fen(Position& out, const char* fen, std::string& error);
// Five fields, no move number; the buffer holds at least 100 characters.
void position_to_fen(const Position& p, char* buffer);
void position_refresh(Position& p);
Bitboard pinned_pieces(const Position& p);

// Copy-make: `after` becomes `before` with the move played; `before` is only read.
void position_play(Position& after, const Position& before, Move m);
// The null move: same placement, the other side to move, no en-passant square.
void position_pass(Position& after, const Position& before);
