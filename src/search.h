// Quiescence search and the full-width alpha-beta search.
#pragma once
#include <cstdint>
#include "move.h"
#include "score.h"

struct Position;
struct Worker;

// Thrown by a node that sees the stop flag; caught by the deepening loop of its thread.
struct SearchStopped {};

extern int32_t Reduction[128][192];
void init_reduction();

int draw_score(int ply);
bool is_draw(Worker& w, const Position& pos, int ply);
int node_eval(Worker& w, const Position& pos, int ply);
int qsearch(Worker& w, const Position& pos, int ply, int depth, int alpha, int beta, bool pvNode, Move* pv);
int search(Worker& w, const Position& pos, int ply, int depth, int alpha, int beta, Move* pv, Move excluded);
