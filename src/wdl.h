// Win, draw and loss odds per mille of a search score, from a model fitted on self-play games.
// The fit and its data: tools/fit_wdl.py, docs/wdl_data.txt.
#pragma once
#include "position.h"

struct Wdl {
    int win, draw, loss;
};
// Material on the board in pawns (knight and bishop 3, rook 5, queen 9), both sides.
int wdl_material(const Position& pos);
// `score` in the search's units, from the side to move's view; the three sum to 1000.
Wdl wdl_of(int score, int material);
// " wdl W D L" for the result lines while UCI_ShowWDL is on, else empty; 32 characters.
void wdl_text(int score, const Position& pos, char* buffer);
