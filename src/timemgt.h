// "go" limits and the time budget.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

struct SearchLimits {
    int64_t movetime;
    int64_t time;
    int64_t inc;
    uint64_t nodes;
    int32_t depth;
    int32_t movestogo;
    std::atomic<bool> infinite;
};
extern SearchLimits limits;
extern int32_t budget_low, budget_high;

int64_t now_ms();
void limits_reset();
// Fills `limits` from the words after "go", for the side to move at `root`.
void go_parse(std::span<const std::string_view> args);
void time_budget();
// The time limit at this instability, between the two budgets.
int64_t time_limit(double instability);
bool limit_reached(int64_t elapsed);
