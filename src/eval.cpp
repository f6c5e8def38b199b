#include "eval.h"
const int32_t SkillNoise[21] = {};
int evaluate(Worker&, const Position&) { return 0; }  // STUB
