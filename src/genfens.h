// Openings for games, and the "genfens" command that prints them for OpenBench.
// An opening is a book's position (or the start position) followed by a few random plies,
// kept when a short search finds it playable.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "position.h"

struct Worker;

// A book's positions as FEN text with both counters, each ended by a NUL byte; no
// positions stands for the start position alone.
struct Book {
    std::string fens;
    std::vector<size_t> starts;
};
// Reads an EPD file: each line's first four fields, and its counters when the next two
// fields are numbers. Lines that are not positions are passed over. On failure (a file
// that cannot be read, or one without a single position) returns false with the reason.
bool book_read(const std::string& path, Book& book, std::string& error);

struct Opening {
    Position pos;
    int32_t fullmove;
};
// One try at an opening with the random numbers of `rng` (which it advances); false when
// the position reached is not playable: the game is over, or the side to move is clearly
// winning or losing. Searches on `w` and the hash table.
bool opening_try(uint64_t& rng, const Book& book, Worker& w, Opening& out);
// The FEN with all six fields; the buffer holds at least 112 characters.
void opening_fen(const Opening& o, char* buffer);

// "genfens <count> seed <seed> book <file|None> [extra words]": prints `count` lines
// "info string genfens <FEN>". The same seed gives the same openings: the hash table and
// the worker records are cleared first.
void genfens_command(std::span<const std::string_view> args);

// A whole decimal number, without sign or other characters, at most `max`.
bool read_count(std::string_view text, uint64_t max, uint64_t& out);
