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
void search_report(int depth, int score, uint64_t nodes, const Move* pv, bool partial);
