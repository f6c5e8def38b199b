// "go" limits and the time budget.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include "gen.h"

struct SearchLimits {
    int64_t movetime;
    int64_t time;
    int64_t inc;
    uint64_t nodes;
    int32_t depth;
    int32_t movestogo;
    int32_t mate;  // moves to a mate that end the search once a depth proves it; 0 for none
    std::atomic<bool> infinite;
    // "go searchmoves": the only root moves searched, none for all of them.
    Move searchmoves[MAX_MOVES];
    int32_t searchmovesCount;
};
extern SearchLimits limits;
extern int32_t budget_low, budget_high;

// The driver looks at the limits this often (milliseconds)...
constexpr int64_t POLL_MS = 5;
// ...except on a tight clock (below the Time Buffer, or a budget under the poll interval).
// There the searching threads look at the clock themselves, at every node, against
// `tight_stop_us` on the microsecond clock: first half the clock from the start
// (`tight_deadline_us`), then, once a depth is done, the budget's limit if that comes sooner.
// The driver, when it polls at all, looks every TIGHT_POLL_US microseconds.
constexpr int64_t TIGHT_POLL_US = 100;
extern bool clock_tight;
extern int64_t tight_deadline_us;
extern std::atomic<int64_t> tight_stop_us;

int64_t now_ms();
int64_t now_us();
void limits_reset();
// Fills `limits` from the words after "go", for the side to move at `root`.
void go_parse(std::span<const std::string_view> args);
// The budgets, and whether the clock is tight; a tight clock's deadline counts from now.
void time_budget();
// The time limit at this instability, between the two budgets.
int64_t time_limit(double instability);
// Whether the search is to end after `elapsed` milliseconds. The node total and the
// instability are read through the functions handed in, and only when a limit needs them:
// the instability is read under the report lock.
bool limit_reached(int64_t elapsed, uint64_t (*node_total)(), double (*instability)());
// True when a completed depth's score is a mate for the side to move within "go mate".
bool mate_reached(int score);
// True when m is a root move the search may play: every move, or one of "go searchmoves".
bool root_move_allowed(Move m);
// After a completed depth on a tight clock: the budget's limit at this instability joins
// the deadline.
void tight_depth_completed(double instability);
inline bool tight_time_up() { return now_us() >= tight_stop_us.load(std::memory_order_relaxed); }
