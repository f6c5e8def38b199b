// Tuning samples, parameter access, regressions and fitting.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>
#include "bitboard.h"

struct Position;

// True when the word was a tuning command (and it has been handled).
bool tune_command(std::string_view word, std::span<const std::string_view> args);

// For fitting outside this module: each loaded sample's result in half-points, and its value
// as the regressions see it (evaluation plus tempo, clamped), from tables rebuilt for the
// current parameters, on the tuning threads. Store order; empty without samples.
std::vector<int16_t> sample_results();
std::vector<int16_t> sample_values();
// Each loaded sample's game phase: 1 for each knight and bishop, 2 for each rook and 4 for each
// queen on the board, at most 24 (the opening's count). Store order.
std::vector<uint8_t> sample_phases();

// A sample's position as "load" keeps it, parsed once: the occupied squares and, from a1
// upwards, each piece as colour * 8 + type in a nibble. Setting it up again needs no text and
// takes piece-square sums and material from the tables of the moment, as a fresh set-up from
// the FEN would.
struct PackedPosition {
    Bitboard occupied;
    uint8_t pieces[16];
    uint8_t castling[2];  // castling rooks on White's first rank and on Black's, a bit per file
    uint8_t sideToMove;
    uint8_t epSquare;
    int32_t rule50;
};
// False for a position that does not fit: more than 32 pieces, or castling rooks off the
// first ranks (neither passes the FEN checks).
bool pack_position(const Position& pos, PackedPosition& out);
// The record that reading the position's FEN would give, byte for byte.
void unpack_position(const PackedPosition& packed, Position& out);
