#include "bitboard.h"
Bitboard RankMask[8], FileMask[8], AdjacentFileMask[8], PawnAttackSet[2][64], KnightAttackSet[64], KingAttackSet[64];
Bitboard LineSegment[64][64], LineRay[64][64], FrontFile[2][64], FrontAdjacent[2][64];
int KingDistance[64][64];
Bitboard BishopMask[64], RookMask[64];
uint64_t BishopMagic[64], RookMagic[64];
int BishopShift[64], RookShift[64], BishopAttacks[64], RookAttacks[64];
Bitboard BishopStorage[5248], RookStorage[102400];
void init_bitboards() {}  // STUB
void init_derived_sets() {}  // STUB
