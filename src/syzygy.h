// Endgame tablebases: the WDL and DTZ files found on a path, probed for positions of few pieces.
#pragma once
#include <string>
#include <vector>
#include "move.h"
#include "position.h"

// Results for the side to move, as the WDL files store them. A cursed win is a win that the
// fifty-move rule turns into a draw; a blessed loss, the loss it saves.
constexpr int TB_LOSS = -2, TB_BLESSED_LOSS = -1, TB_DRAW = 0, TB_CURSED_WIN = 1, TB_WIN = 2;

// What loading a path found.
struct TbLoad {
    int tables;     // material tables with a usable WDL file
    int dtzTables;  // of those, the ones with a usable DTZ file as well
    int largest;    // the most pieces (kings included) a usable table has; 0 for none
    std::vector<std::string> problems;  // one line each: a folder or file left out, and why
};

// Leaves the tables loaded before, then loads every table found in the folders of `path`
// (separated by ':' or ';'). An empty path only unloads. Never while a search runs.
TbLoad tb_load(const std::string& path);
// The most pieces the loaded tables cover; 0 when none are loaded.
int tb_largest();

// The probes below are thread-safe and allocate nothing. Each returns false when the position
// cannot be probed: a castling right, more pieces than the tables cover, or a table it needs
// (its own or one that a capture or promotion reaches) missing or unusable. The half-move
// clock is ignored, as the files assume it is 0.

// The result for the side to move, with captures (en passant included) searched first.
bool tb_probe_wdl(const Position& pos, int& wdl);
// Distance to the next zeroing move (capture or pawn move) in plies, counted from this
// position: positive for a win, negative for a loss, 0 for a draw; beyond 100 (or below
// -100) for a cursed win (or a blessed loss).
bool tb_probe_dtz(const Position& pos, int& dtz);
// For each of the `count` legal moves of `pos`, its value counted from `pos`: a zeroing move
// 1, 101, 0, -101 or -1 as the result after it is a win, cursed win, draw, blessed loss or
// loss for the mover; another move one more than the mover's DTZ after it (one less for a
// loss, 0 for a draw); a move that mates 1. False when any move cannot be valued.
bool tb_root_values(const Position& pos, const Move* moves, int count, int* values);

// The line "d" shows for a position the loaded tables cover, e.g. "Tablebase: win, DTZ 13",
// or the table a probe lacks; empty for a position they do not cover (castling rights, too
// many pieces) and when none are loaded.
std::string tb_describe(const Position& pos);
// The path last loaded with tables found; empty when none are loaded.
const std::string& tb_path();
