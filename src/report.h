// The search report: the info lines, and the best move, instability and depth they set.
#pragma once
#include <cstdint>
#include <mutex>
#include "move.h"
#include "score.h"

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

// The instability the reports have built up so far (it slides the time limit).
double reported_instability();

// The first thread's line at `depth`, dropped once that depth is complete. A partial line (a
// new best move inside the depth, its score a lower bound) leaves the depth incomplete.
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
