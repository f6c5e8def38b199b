#include "sort.h"
int see(const Position&, Move) { return 0; }  // STUB
bool is_tactical(const Position&, Move) { return false; }  // STUB
int move_context(const KeyStack&, int) { return 0; }  // STUB
void picker_init(Worker&, MovePicker& mp, const Position&, int, Move) { mp.count = mp.next = 0; }  // STUB
Move picker_next(MovePicker&, const Position&, int32_t& x) { x = 0; return 0; }  // STUB
void history_update(Worker&, const Position&, Move, const Move*, int, int) {}  // STUB
