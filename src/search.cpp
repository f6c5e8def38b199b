#include "search.h"
int32_t Reduction[128][192];
void init_reduction() {}  // STUB
int draw_score(int) { return 0; }  // STUB
bool is_draw(Worker&, const Position&, int) { return false; }  // STUB
int node_eval(Worker&, const Position&, int) { return 0; }  // STUB
int qsearch(Worker&, const Position&, int, int, int, int, bool, Move*) { return 0; }  // STUB
int search(Worker&, const Position&, int, int, int, int, Move*, Move) { return 0; }  // STUB
