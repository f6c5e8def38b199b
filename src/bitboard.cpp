// Square-set tables and magic-multiplication slider attacks.
#include "bitboard.h"
#include <algorithm>
#include <cstdlib>

Bitboard RankMask[8], FileMask[8], AdjacentFileMask[8], PawnAttackSet[2][64], KnightAttackSet[64], KingAttackSet[64];
Bitboard LineSegment[64][64], LineRay[64][64], FrontFile[2][64], FrontAdjacent[2][64];
int KingDistance[64][64];
Bitboard BishopMask[64], RookMask[64];
uint64_t BishopMagic[64], RookMagic[64];
int BishopShift[64], RookShift[64], BishopAttacks[64], RookAttacks[64];
// The sizes are the sums of 2^bits over the masks of all squares. For the rook, 4 corners with 12
// bits, 24 other edge squares with 11 and 36 inner squares with 10 give 16384 + 49152 + 36864 =
// 102400.
Bitboard BishopStorage[5248], RookStorage[102400];
SliderLookup BishopLookup[64], RookLookup[64];

namespace {

// A move by ranks and files, kept apart so that step_from can notice a step over the side of the
// board.
struct Step {
    int dr, df;
};
constexpr Step Directions[8] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
constexpr Step BishopSteps[4] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
constexpr Step RookSteps[4] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
constexpr Step KnightSteps[8] = {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {2, -1}, {2, 1}};

bool on_board(int r, int f) { return r >= 0 && r < 8 && f >= 0 && f < 8; }

// The square one step away, or NO_SQUARE when the step leaves the board.
int step_from(int s, Step d) {
    // Adding to the square number instead would wrap: one file right of h1 (7) is 8, which is a2.
    // Here the file becomes 8 and the step is refused.
    int r = rank_of(s) + d.dr, f = file_of(s) + d.df;
    return on_board(r, f) ? r * 8 + f : NO_SQUARE;
}

void init_masks() {
    for (int i = 0; i < 8; i++) {
        RankMask[i] = Bitboard(0xFF) << (8 * i);
        FileMask[i] = Bitboard(0x0101010101010101) << i;
    }
}

// For each origin and direction, the segment to a square holds both ends and all between, and the
// ray runs from the origin through that square to the edge. From a1 to c1 the segment is 0x7 and
// the ray 0xFF. Pairs that share no line keep the zero of static storage, so callers can test for
// it.
void init_lines() {
    for (int a = 0; a < 64; a++) {
        for (Step d : Directions) {
            Bitboard set = square_bb(a);
            LineSegment[a][a] = set;
            for (int s = step_from(a, d); s != NO_SQUARE; s = step_from(s, d)) {
                set |= square_bb(s);
                LineSegment[a][s] = set;
            }
            // This waits until the walk has reached the edge, because every square on the ray gets
            // the same full set. The origin is left out, so LineRay[a][a] stays zero although
            // LineSegment[a][a] holds the square itself.
            for (Bitboard b = set & ~square_bb(a); b;) LineRay[a][pop_lsb(b)] = set;
        }
    }
}

// Targets off the board are dropped, so a knight on a1 keeps only b3 and c2, and a white pawn set
// on the last rank is empty.
Bitboard leaper_set(int s, const Step* steps, int count) {
    Bitboard set = 0;
    for (int i = 0; i < count; i++) {
        int t = step_from(s, steps[i]);
        if (t != NO_SQUARE) set |= square_bb(t);
    }
    return set;
}

void init_leapers() {
    constexpr Step WhitePawn[2] = {{1, -1}, {1, 1}};
    constexpr Step BlackPawn[2] = {{-1, -1}, {-1, 1}};
    for (int s = 0; s < 64; s++) {
        KnightAttackSet[s] = leaper_set(s, KnightSteps, 8);
        KingAttackSet[s] = leaper_set(s, Directions, 8);
        PawnAttackSet[WHITE][s] = leaper_set(s, WhitePawn, 2);
        PawnAttackSet[BLACK][s] = leaper_set(s, BlackPawn, 2);
    }
}

// Walks every direction up to and including the first occupied square.
Bitboard slider_walk(int s, const Step* steps, Bitboard occ) {
    Bitboard set = 0;
    for (int i = 0; i < 4; i++) {
        for (int t = step_from(s, steps[i]); t != NO_SQUARE; t = step_from(t, steps[i])) {
            // The square is added before the occupancy test, so a blocker of either colour is in
            // the set, and the caller must remove its own pieces.
            set |= square_bb(t);
            if (occ & square_bb(t)) break;
        }
    }
    return set;
}

// A piece on the last square of a direction hides nothing behind it, so that square is left out of
// the mask and the tables get smaller. The edge the slider itself stands on has to stay: a rook on
// a1 drops only h1 and a8 and keeps b1 to g1 and a2 to a7, 12 bits.
Bitboard relevant_mask(int s, const Step* steps) {
    Bitboard edges = ((RankMask[0] | RankMask[7]) & ~RankMask[rank_of(s)]) |
                     ((FileMask[0] | FileMask[7]) & ~FileMask[file_of(s)]);
    return slider_walk(s, steps, 0) & ~edges;
}

// Multipliers free of destructive collisions at the shifts of the masks (found once by a
// sparse random search; the table test checks every occupancy of every square).
constexpr uint64_t BishopMagics[64] = {
    0x10102002004A1420ULL, 0x8020040400584008ULL, 0x10510800811201C8ULL, 0x5204042080000088ULL,
    0x2204106880000002ULL, 0x1401042004000000ULL, 0x0400880410042004ULL, 0x0028208200A02020ULL,
    0x1500241990010E00ULL, 0x8001200182020A40ULL, 0x40004101030B0000ULL, 0x8002041042000100ULL,
    0x4010011041020038ULL, 0x0000010421044000ULL, 0x1500210808020A00ULL, 0x8000088400880520ULL,
    0x0405004010040100ULL, 0x1005823210040108ULL, 0x2708008102040011ULL, 0x4048200404009100ULL,
    0x0018104101400024ULL, 0x0003000601190101ULL, 0x8004803108491000ULL, 0x8014241200820800ULL,
    0x0006E080100C3040ULL, 0x0501044A11041800ULL, 0x9020300008004045ULL, 0x0894080000220040ULL,
    0x1001010083104000ULL, 0x5004030040900080ULL, 0x000400422C012400ULL, 0x0002128698404812ULL,
    0x1010108404900440ULL, 0x0928021182084100ULL, 0x2006080409020024ULL, 0x1010202020180080ULL,
    0xA010008200202200ULL, 0x2098015100019004ULL, 0x0002041440810811ULL, 0x802A02020000B098ULL,
    0x0009015090004060ULL, 0x4000821082081001ULL, 0x0100210040420800ULL, 0x0800004010488A00ULL,
    0x2000081104004040ULL, 0x4C8E029015000082ULL, 0x0420340322224842ULL, 0x1298260043400210ULL,
    0x0000822802400008ULL, 0x00008A0101600000ULL, 0x3040003412080021ULL, 0x3040290220884800ULL,
    0x4A1500401041004AULL, 0x8010200282020781ULL, 0x0020203142209091ULL, 0x0070300600902110ULL,
    0x0040808800B62048ULL, 0x0000810400C44420ULL, 0x00080400440C0441ULL, 0x8340080020840411ULL,
    0x0000000104208200ULL, 0x0000800810D00080ULL, 0x0400530411080200ULL, 0x4040702400932244ULL,
};
// Indexed by square from a1. Each multiplier works only with the mask and shift that init_slider
// derives for its square, so a change to relevant_mask needs new numbers.
constexpr uint64_t RookMagics[64] = {
    0x1880008020104000ULL, 0x8240002001100048ULL, 0x1080200080081000ULL, 0x5080100080080104ULL,
    0x5100100800030004ULL, 0x0200011084020008ULL, 0x2080010002000080ULL, 0x05000A008240A500ULL,
    0x0040800040002081ULL, 0x0005004001008028ULL, 0x2080802000100080ULL, 0x5002000A024110A0ULL,
    0x0410800400080081ULL, 0x0002000200049088ULL, 0xC004000250244108ULL, 0x10C2000200804411ULL,
    0x4040008008204880ULL, 0x0040010040810020ULL, 0xE820010011004020ULL, 0x000892000A0040A0ULL,
    0x5224010100080010ULL, 0x0004808004010200ULL, 0x0040040021181210ULL, 0x0850020013086084ULL,
    0x9124800880244000ULL, 0x0400400240201001ULL, 0x8090002020080401ULL, 0x1080080080100081ULL,
    0x1008041100080101ULL, 0x104100090004001EULL, 0x0881002100020024ULL, 0x0410801880004100ULL,
    0x0440204005800880ULL, 0x4900401004402000ULL, 0x0890040801200120ULL, 0x0001800802801002ULL,
    0x0004000800800480ULL, 0x04AD020080800400ULL, 0x0000108204000108ULL, 0x0002004102000084ULL,
    0x0008882040008000ULL, 0x0220004000828028ULL, 0x0210100020008080ULL, 0x0806001008220040ULL,
    0x0000080004008080ULL, 0x200C000200048080ULL, 0x8424010002008080ULL, 0x0100090048A20004ULL,
    0x088008814000A580ULL, 0x100A002041088200ULL, 0x00024B9100A00100ULL, 0x8022001040886600ULL,
    0x4800040080080080ULL, 0x0520020080040080ULL, 0x0282011002484400ULL, 0x86852415004A8200ULL,
    0x0201482103108001ULL, 0x83010850A480C001ULL, 0x28051020420A0082ULL, 0x1180042008100101ULL,
    0x0202000490082082ULL, 0x0005000400080201ULL, 0x4400102102008804ULL, 0x0202002041040092ULL,
};

// Points at the output arrays of one kind of slider, so that init_slider can fill the bishop's and
// the rook's with the same code.
struct SliderTables {
    const Step* steps;
    const uint64_t* magics;
    Bitboard* mask;
    uint64_t* magic;
    int* shift;
    int* start;
    Bitboard* storage;
    SliderLookup* lookup;
};

void init_slider(const SliderTables& t) {
    int start = 0;
    for (int s = 0; s < 64; s++) {
        Bitboard mask = relevant_mask(s, t.steps);
        t.mask[s] = mask;
        t.magic[s] = t.magics[s];
        // Keeps the top popcount(mask) bits of the product as the index. The 12 bits of a rook on
        // a1 give a shift of 52 and a block of 4096 entries.
        t.shift[s] = 64 - popcount(mask);
        t.start[s] = start;
        // Blocks lie back to back, each as long as the number of subsets of its mask, and together
        // they fill the storage exactly.
        start += 1 << popcount(mask);
        t.lookup[s] = {mask, t.magic[s], t.storage + t.start[s], t.shift[s]};
        Bitboard o = 0;
        do {
            // The index must be computed just as in slider_attacks, or lookups would read other
            // entries. There the occupancy is masked first; here o is already a subset of the
            // mask.
            t.storage[t.start[s] + ((o * t.magic[s]) >> t.shift[s])] = slider_walk(s, t.steps, o);
            // Steps through every subset of the mask and returns to zero after the last. For a
            // mask of 101 in binary, o runs 000, 001, 100, 101 and back to 000. The test sits at
            // the end of the loop so that the empty subset is stored too.
            o = (o - mask) & mask;
        } while (o);
    }
}

}  // namespace

void init_bitboards() {
    static bool done = false;
    if (done) return;
    done = true;
    // The masks come first because relevant_mask reads them while the slider tables are built.
    init_masks();
    init_lines();
    init_leapers();
    init_slider({BishopSteps, BishopMagics, BishopMask, BishopMagic, BishopShift, BishopAttacks, BishopStorage, BishopLookup});
    init_slider({RookSteps, RookMagics, RookMask, RookMagic, RookShift, RookAttacks, RookStorage, RookLookup});
}

// Needs FileMask and PawnAttackSet, so init_bitboards must have run.
void init_derived_sets() {
    // Runs downwards because each white entry extends the one a rank ahead, at s + 8. For e4,
    // FrontFile holds e5 to e8, and FrontAdjacent holds d5 to d8 and f5 to f8.
    for (int s = 63; s >= 0; s--) {
        bool last = rank_of(s) == 7;
        FrontFile[WHITE][s] = last ? 0 : FrontFile[WHITE][s + 8] | square_bb(s + 8);
        FrontAdjacent[WHITE][s] = last ? 0 : FrontAdjacent[WHITE][s + 8] | PawnAttackSet[WHITE][s];
    }
    // The mirror image for Black builds on s - 8, so it has to run upwards.
    for (int s = 0; s < 64; s++) {
        bool last = rank_of(s) == 0;
        FrontFile[BLACK][s] = last ? 0 : FrontFile[BLACK][s - 8] | square_bb(s - 8);
        FrontAdjacent[BLACK][s] = last ? 0 : FrontAdjacent[BLACK][s - 8] | PawnAttackSet[BLACK][s];
    }
    for (int f = 0; f < 8; f++)
        AdjacentFileMask[f] = (f > 0 ? FileMask[f - 1] : 0) | (f < 7 ? FileMask[f + 1] : 0);
    // The number of king moves between two squares on an empty board, the larger of the rank and
    // file differences: from a1 to c2 it is max(1, 2) = 2.
    for (int a = 0; a < 64; a++)
        for (int b = 0; b < 64; b++)
            KingDistance[a][b] = std::max(std::abs(rank_of(a) - rank_of(b)), std::abs(file_of(a) - file_of(b)));
}
