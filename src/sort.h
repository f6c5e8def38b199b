// Static exchange, move ordering and quiet-move statistics.
#pragma once
#include <cstdint>
#include "gen.h"

struct Worker;

constexpr int32_t SORT_BAND = 48388;

struct MovePicker {
    Move moves[MAX_MOVES];
    int32_t scores[MAX_MOVES];
    uint64_t count;
    uint64_t next;
};

int see(const Position& pos, Move m);
bool is_tactical(const Position& pos, Move m);
int move_context(const KeyStack& ks, int back);
void picker_init(Worker& w, MovePicker& mp, const Position& pos, int depth, Move hashMove);
// The next move, best first; `exchange` gets its exchange value. Its ordering score stays
// readable at mp.scores[mp.next - 1].
Move picker_next(MovePicker& mp, const Position& pos, int32_t& exchange);
// The same without the exchange value, for callers that need it only for some moves...
Move picker_pick(MovePicker& mp);
// ...and then the exchange value of the move it handed out last.
int32_t picker_exchange(const MovePicker& mp, const Position& pos);
void history_update(Worker& w, const Position& pos, Move best, const Move* quiets, int quietCount, int depth);
