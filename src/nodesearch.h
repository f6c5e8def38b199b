// A quiet search of one position to a node budget, for self-play games and opening checks.
// It runs on one worker record, apart from the "go" driver, its clock and its reports.
#pragma once
#include <cstdint>
#include "move.h"

struct KeyStack;
struct Position;
struct Worker;

// The last completed depth's score (for the side to move) and move; move 0 when no depth
// completed within the budget.
struct NodeSearchResult {
    int score;
    Move move;
};

// Clears what a finished "go" leaves behind for the next search (its search moves, a tight
// clock, the raised stop flag). Only while no search runs.
void node_search_prepare();
// `keys` is the game so far, ending with pos.key. The same position, keys, budget and
// table contents give the same result: nothing depends on the clock.
NodeSearchResult node_search(Worker& w, const Position& pos, const KeyStack& keys, uint64_t nodes);
