#include "deepening.h"
SearchInfo info;
void score_text(int, char* b) { b[0] = 0; }  // STUB
void search_iterate(Worker&) {}  // STUB
void search_report(int, int, uint64_t, const Move*, bool) {}  // STUB
