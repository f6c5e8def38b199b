// Openings for games, and the "genfens" command that prints them for OpenBench.
// An opening is a book's position (or the start position) followed by a few random plies,
// kept when a short search finds it playable.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include "book.h"
#include "position.h"

struct Worker;

struct Opening {
    Position pos;
    int32_t fullmove;
};
// A short search's score within this many centipawns makes an opening playable.
constexpr int PLAYABLE_CP = 150;
// One try at an opening with the random numbers of `rng` (which it advances); false when
// the position reached is not playable: the game is over, or the side to move is winning or
// losing by more than `playableCp` (INT32_MAX takes any score). Searches on `w` and the hash
// table.
bool opening_try(uint64_t& rng, const Book& book, Worker& w, Opening& out, int32_t playableCp = PLAYABLE_CP);
// The FEN with all six fields; the buffer holds at least 112 characters.
void opening_fen(const Opening& o, char* buffer);

// "genfens <count> seed <seed> book <file|None> [extra words]": prints `count` lines
// "info string genfens <FEN>". The same seed gives the same openings: the hash table and
// the worker records are cleared first. When too few tries give a new playable opening, the
// filter is widened a step at a time, each step said on an "info string" line, so that even
// a book of lopsided or few positions gives its openings at a steady pace.
void genfens_command(std::span<const std::string_view> args);
