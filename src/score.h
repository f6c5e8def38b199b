// Score bounds (the mate scale, the deepest ply and depth) and a score's text.
#pragma once

constexpr int MATE = 32000;
constexpr int MAX_PLY = 137;
constexpr int MATE_BOUND = MATE - MAX_PLY;  // 31863
constexpr int MAX_DEPTH = 127;
// A result read from the endgame tables, less the plies to the node it was read in: below
// every mate, above every evaluation (the search keeps those below TABLE_WIN_BOUND).
constexpr int TABLE_WIN = MATE_BOUND - 1;
constexpr int TABLE_WIN_BOUND = TABLE_WIN - MAX_PLY;  // 31725

// Writes "cp N" or "mate N"; the buffer holds 16 characters.
void score_text(int score, char* buffer);
