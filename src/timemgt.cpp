#include "timemgt.h"
SearchLimits limits;
int32_t budget_low, budget_high;
int64_t now_ms() { return 0; }  // STUB
void limits_reset() {}  // STUB
void go_parse(std::span<const std::string_view>) {}  // STUB
void time_budget() {}  // STUB
bool limit_reached(int64_t) { return false; }  // STUB
