// Iterative deepening and the shared search report.
#pragma once
#include <cstdint>
#include <mutex>
#include "move.h"

struct Worker;

struct SearchInfo {
    std::mutex lock;
    int64_t start;
    double instability;
    int32_t last_depth;
    Move best_move;
    Move ponder_move;
};
extern SearchInfo info;

// Writes "cp N" or "mate N"; the buffer holds 16 characters.
void score_text(int score, char* buffer);
void search_iterate(Worker& w);

// The window around the previous depth's score, and its widening after a result outside it.
struct AspirationWindow {
    int alpha, beta, delta;
};
AspirationWindow aspiration_start(int score);
// Widens the window when r falls outside it; false when r is the depth's score.
bool aspiration_widen(AspirationWindow& w, int r);
void search_report(int depth, int score, uint64_t nodes, const Move* pv, bool partial);
