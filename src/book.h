// Opening books: the positions of an EPD or a PGN file, for genfens and datagen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A book's positions as FEN text with both counters, each ended by a NUL byte; no
// positions stands for the start position alone.
struct Book {
    std::string fens;
    std::vector<size_t> starts;
    size_t skippedGames = 0;  // PGN games with a move that cannot be played, or a bad FEN tag
};

// Reads a book: a file whose name ends in ".pgn" (in any case) as PGN, any other as EPD.
// EPD: each line's first four fields, and its counters when the next two fields are numbers;
// lines that are not positions are passed over. PGN: the position after each game's moves,
// from its FEN tag or the start position; variations, comments and annotations are passed
// over, and so is a game with a move that cannot be played. A byte-order mark at the start
// of a line is passed over. On failure (a file that cannot be read, or one without a single
// position) returns false with the reason.
bool book_read(const std::string& path, Book& book, std::string& error);
// The move number, the last field of FEN text; at least 1 and at most 999,999,999.
int32_t fen_fullmove(const char* fen);
