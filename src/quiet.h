// Quiet positions for tuning: whether a line of captures changes a position's evaluation.
#pragma once

struct Position;
struct Worker;

// Not in check, and no line of captures and promotions that do not lose material raises the
// side to move above its static evaluation: the evaluation is then the position's quiescence
// value, as a fit of the evaluation against game results needs. Evaluates with `w` (its pawn
// cache and node count) and touches neither the hash table nor the histories.
bool position_is_quiet(Worker& w, const Position& pos);

// The side to move's value over standing pat and those captures (every evasion in check): the
// evaluation a quiet position has, and a loud one has at the end of its line of captures.
int capture_line_value(Worker& w, const Position& pos);
