// Iterative deepening: each thread's loop over the depths, and which thread's line answers.
#pragma once
#include <cstddef>
#include <cstdint>
#include "move.h"
#include "score.h"

struct Position;
struct Worker;

// A thread's last completed depth, which the answer is chosen from when the search ends.
struct CompletedDepth {
    int32_t depth;
    int32_t score;
    Move pv[MAX_PLY + 1];
};
// `done` receives each depth the thread completes (single-line searches only).
void search_iterate(Worker& w, CompletedDepth& done);
// The thread whose line answers: the deepest completed depth, at equal depth the better
// score, and the first thread unless another is deeper.
size_t choose_thread(const CompletedDepth* done, size_t count);

// The window around the previous depth's score, and its widening after a result outside it.
struct AspirationWindow {
    int alpha, beta, delta;
};
AspirationWindow aspiration_start(int score);
// Widens the window when r falls outside it; false when r is the depth's score.
bool aspiration_widen(AspirationWindow& w, int r);
// One depth of the search of `pos` as the root, in windows widened until the score is inside.
int search_aspirated(Worker& w, const Position& pos, int depth, int previous, Move* pv);
