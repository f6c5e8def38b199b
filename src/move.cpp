#include "move.h"
#include "position.h"
void square_to_text(int, char* b) { b[0] = 0; }  // STUB
void move_to_text(const Position&, Move, char* b) { b[0] = 0; }  // STUB
Move move_from_text(const Position&, const char*) { return 0; }  // STUB
