#include "params.h"
int32_t PieceValue[7], KnightPstSeed[24], RookPstSeed[24], QueenPstSeed[24], BishopPstSeed[64], KingPstSeed[64], PawnPstSeed[48];
int32_t Mobility[5][30], RookOpen[2], BishopPair[2], Ahead[1], Hanging[6], RingAttack[6], RingDefense[6];
int32_t CheckAttack[4], CheckDefense[4], XRay[3], SafetyCurveParam[2], Isolated[4], Backward[4], Doubled[2];
int32_t Shield[24], Connected[12], Distance[2], PasserBonus[12], PasserAdjust[6], FreePasser[4];
TuneParam TuneParams[PARAM_COUNT];
TuneParam* find_param(std::string_view) { return nullptr; }  // STUB
EvalPair PieceSquare[2][6][64];
int32_t PhaseTotal, SafetyCurve[4096];
void init_piece_square() {}  // STUB
void init_eval_tables() {}  // STUB
