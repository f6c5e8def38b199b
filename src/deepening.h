// Iterative deepening and the shared search report.
#pragma once
#include <cstdint>
#include <mutex>
#include "move.h"
#include "search.h"

struct Worker;

struct SearchInfo {
    std::mutex lock;
    int64_t start;
    double instability;
    int32_t last_depth;
    int32_t lines;  // the MultiPV lines of this search: at most the root moves it may play
    Move best_move;
    Move ponder_move;
};
extern SearchInfo info;
// The first thread's last completed depth, 0 before it has completed one.
int completed_depth();

// Writes "cp N" or "mate N"; the buffer holds 16 characters.
void score_text(int score, char* buffer);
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
void search_report(int depth, int score, uint64_t nodes, const Move* pv, bool partial);

// One MultiPV line: its score and its moves, terminated by 0.
struct RootLine {
    int score;
    Move pv[MAX_PLY + 1];
};
// A completed depth of several lines, best first; `multipv i` on each.
void search_report_lines(int depth, const RootLine* lines, int count, uint64_t nodes);
// Long searches only report their progress: a short one (bench, a fast game) stays quiet.
constexpr int64_t PROGRESS_AFTER_MS = 3000;
// "currmove" as the first thread starts each root move, once the search has run a while.
void report_root_move(const Worker& w, int depth, Move m, int number);
// The once-a-second line of a long search: nodes, speed, table use and time.
void report_progress(int64_t elapsed);
