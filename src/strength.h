// Playing at a chosen Elo: a node budget and a seeded random choice among the best root moves.
// The lower the Elo, the more often the choice is a slip (one of the other lines, up to three
// pawns worse) and the wider its spread otherwise; the budget grows only near the top of the
// range, which is the engine at full strength.
#pragma once
#include <cstdint>
#include "move.h"

constexpr int32_t ELO_MIN = 1350;
constexpr int32_t ELO_MAX = 2850;
// The root lines to search: MultiPV's, and at least the candidates of the choice while the
// limit is on (four up to 1800, fewer above).
int32_t strength_lines(int32_t multiPV);
// The nodes a move may cost at this Elo on the clock of the present search (more on a clock
// longer than 10+0.1), and its temperature (centipawns: a move that much worse than the best
// is chosen e times less often).
uint64_t strength_budget(int32_t elo);
double strength_temperature(int32_t elo);
// The chance that a move is a slip at this Elo.
double strength_slip(int32_t elo);
// True once a limited search has completed a depth with its budget spent: it deepens no more.
bool strength_budget_spent(uint64_t nodes);
// Line `index` of a completed depth, best first (index 0 starts the depth's set).
void strength_note_line(int index, int score, const Move* pv);
// Replaces the answer by the random choice among the noted lines, then forgets them.
void strength_choose(Move& best, Move& ponder);
// The next choices follow from this seed alone (a fresh engine takes one from the system).
void strength_seed(uint64_t seed);
