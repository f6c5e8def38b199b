// The static evaluation.
#pragma once
#include <cstdint>

struct Position;
struct Worker;

constexpr int TEMPO = 17;
extern const int32_t SkillNoise[21];  // index 1..20

// From the side to move's point of view, without the tempo bonus. Counts one node.
int evaluate(Worker& worker, const Position& pos);
