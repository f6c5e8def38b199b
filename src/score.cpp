// A score as UCI writes it: centipawns (the engine counts half-centipawns), or moves to mate.
#include "score.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void score_text(int score, char* buffer) {
    score = std::clamp(score, -MATE, MATE);
    if (std::abs(score) < MATE_BOUND) std::snprintf(buffer, 16, "cp %d", score / 2);
    else if (score > 0) std::snprintf(buffer, 16, "mate %d", (MATE + 1 - score) / 2);
    else std::snprintf(buffer, 16, "mate %d", (-MATE - 1 - score) / 2);
}
