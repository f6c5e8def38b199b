// The fixed benchmark: 70 positions searched to one depth, and a seal over the work done.
#include "bench.h"

#include <algorithm>

#include "driver.h"
#include "hash.h"
#include "position.h"
#include "search.h"
#include "timemgt.h"
#include "uci.h"

// Standard and Chess960 games, opening to endgame; the order is part of the seal.
const char* const BENCH_FENS[BENCH_COUNT] = {
    "br1kq1r1/pppppp1p/3nn1p1/8/6P1/1P1NN3/P1PPPP1P/R2KQ1RB b Kkq - 0 5",
    "b1rk2r1/p2pp1qp/1p1np1p1/2p5/6PP/1P1NNPQ1/P1PPP3/2RK2R1 b Gg - 0 11",
    "2rk4/pb2pr1p/1p2p1p1/2pp2P1/2P4P/PP2NP2/3PP3/2RK2R1 w G - 0 18",
    "r7/1bk1p2p/1p2p1p1/1pp2rP1/P1Pp2NP/3P1P2/3KP3/2R3R1 w - - 0 24",
    "r7/1b2p2p/1p1k2p1/1Pp1prP1/2Pp2NP/3P1P2/2R1PK2/6R1 w - - 0 28",
    "5r2/2k1p2p/1p4pN/1Pp3P1/2Ppb2P/r2P2K1/3RP3/4R3 b - - 1 35",
    "8/1bk2r1p/1p2RNp1/1Pp3P1/2Pp1K1P/3P4/r7/3R4 b - - 2 41",
    "8/1bk2r2/1p3RpP/1Pp5/2Pp3P/3P4/7K/3R4 b - - 0 45",
    "1k6/7R/1p4p1/1Pp2b2/2Pp3P/3P2K1/8/8 w - - 1 52",
    "8/2k5/1p4p1/1Pp5/2b2K1P/3R4/8/8 w - - 0 59",
    "8/8/1p1k4/2p3R1/7P/5b2/3K4/8 w - - 7 64",
    "8/8/1R6/1pp5/2k5/8/3K4/8 b - - 1 70",
    "8/8/8/2p5/1p3k2/1K6/1R6/8 b - - 9 75",
    "bqr1nkr1/p2ppp1p/1p2n1p1/2p5/8/1P1NN3/P1PPPPPP/Q1R2RKB w cg - 0 6",
    "2r2kr1/pq1ppp2/4nn2/1pp1N1pp/2P5/1P1N2P1/PQ1PPP1P/2R2RK1 b kq - 2 12",
    "2r2kr1/pq2pp2/3p1n2/1pp3pp/2P5/1P1NR1P1/PQ1P1P1P/5RK1 w cg - 2 17",
    "2r2kr1/p4p2/3pp3/1qpn1R2/6pp/1P1N2P1/P1QP1P1P/4R1K1 w kq - 0 22",
    "2r3r1/p4pk1/3ppn1R/2p5/6p1/1P1N1QPp/P2P3P/4R1K1 b - - 0 27",
    "7r/2r2pk1/3p4/p1p5/6R1/1P1N1KPp/P2P3P/8 b - - 1 34",
    "7r/r4p2/2kp4/p7/3R4/1P2NKPp/P6P/8 b - - 4 40",
    "8/7r/2k2p2/p2p1N2/6P1/1P1R2Kp/P6P/4r3 w - - 4 46",
    "8/3r4/1k3p2/p4N2/3p2P1/1P4Kp/P1R4P/7r w - - 0 51",
    "8/3r4/5p2/p7/2Nk2P1/1P1p2Kp/P2R3P/6r1 w - - 12 58",
    "8/3r4/5p2/p7/6P1/PP3K1p/2k4P/3N4 b - - 0 64",
    "r1bqk3/ppp1pp2/2n2npr/3p4/3P4/2N2N2/PPP1PPBP/R2QK2R b KQq - 1 6",
    "r3k3/ppp1pp2/3q1np1/3pNb1r/1n1P1P2/2N1P2P/PPP3B1/R2QK2R w KQq - 1 10",
    "r4k2/1pp1pp2/p1nq1np1/3pNb2/3P1P1r/P1N1PB1P/1PP2Q2/2R1K2R b K - 6 15",
    "r4k2/1pp1pp1r/p1nq2p1/4N3/3PpP1P/P3P3/1PP3Q1/2R1K2R b K - 1 19",
    "r4k2/1pp1pp2/p5p1/4Pr2/3PR2P/P3P3/1PP5/2R3K1 b - - 0 24",
    "r7/1pp1kp2/4p1p1/4Pr2/1P1PP1RP/6K1/2P5/2R5 b - - 0 30",
    "8/1p2kp1r/2p1p1p1/4P3/1P1PP2P/2P3K1/r4R2/5R2 b - - 0 34",
    "8/4kp1r/1pp1p1p1/4P3/1P1PP1KP/r1P5/2R5/5R2 b - - 5 38",
    "r7/4kp1r/2p1p1p1/1p2P3/1P1PP1KP/2P5/7R/5R2 b - - 9 43",
    "r7/4kp2/2p1p1p1/1p2P2r/1P1PP2P/2P5/2R2K2/7R w - - 22 49",
    "r7/5p2/2p1p1pk/1p2P3/1P1PP2P/2P5/1K6/6R1 b - - 6 90",
    "8/3r1p2/8/1pKpP1Pk/1P3R2/2P5/8/8 b - - 0 105",
    "8/5R2/8/1K4k1/1P6/2r5/8/8 w - - 0 111",
    "r1b2k1r/pp2nppp/2p3qn/3pp3/8/1PN1P2P/P1PPBPP1/R2QK1NR w KQ - 2 7",
    "r1b2k1r/1p2n1pp/p1q4n/1Npp4/4p1P1/1PN1P3/P1PPBP2/R2QK1R1 w Q - 0 13",
    "r1b2k1r/4nnpp/p4q2/1pp5/3ppPP1/NP2P3/PNPPBK2/R2Q2R1 w - - 3 18",
    "r1b2k1r/5n2/p4q2/1ppn1Pp1/3pp1p1/NP2P3/P1PPBK2/1RQN2R1 w - - 0 22",
    "r1bqk2r/pppp1ppp/5n2/4b3/4P3/P1N5/1PP2PPP/R1BQKB1R w KQkq - 0 5",
    "r1bqr1k1/pp1p1ppp/2p5/8/3N1Q2/P2BB3/1PP2PPP/R3K2n b Q - 1 12",
    "r1bq2k1/p4r1p/1pp2pp1/3p4/1P1B3Q/P2B1N2/2P3PP/4R1K1 b - - 2 19",
    "r4qk1/6r1/1p4p1/2ppBbN1/1p5Q/P7/2P3PP/5RK1 w - - 2 25",
    "r7/6k1/1p6/2pp1p2/7Q/8/p1P2K1P/8 w - - 0 32",
    "r3k2r/ppp1pp1p/2nqb1pn/3p4/4P3/2PP4/PP1NBPPP/R2QK1NR w KQkq - 1 5",
    "3r1rk1/1pp1pn1p/p1n1q1p1/3p4/Q3P3/2P5/PP1NBPPP/4RRK1 w - - 0 12",
    "5rk1/1pp1pn1p/p3Brp1/8/1n6/5N2/PP3PPP/2R2RK1 w - - 2 20",
    "8/1p2pk1p/p1p1r1p1/3n4/8/5R2/PP3PPP/4R1K1 b - - 3 27",
    "8/4pk2/1p1r2p1/p1p4p/Pn5P/3R4/1P3PP1/4RK2 w - - 1 33",
    "8/5k2/1pnrp1p1/p1p4p/P6P/4R1PK/1P3P2/4R3 b - - 1 38",
    "8/8/1p1kp1p1/p1pr1n1p/P6P/1R4P1/1P3PK1/1R6 b - - 15 45",
    "8/8/1p1k2p1/p1prp2p/P2n3P/6P1/1P1R1PK1/4R3 b - - 5 49",
    "8/8/1p4p1/p1p2k1p/P2npP1P/4K1P1/1P6/3R4 w - - 6 54",
    "8/8/1p4p1/p1p2k1p/P2n1P1P/4K1P1/1P6/6R1 b - - 6 59",
    "8/5k2/1p4p1/p1pK3p/P2n1P1P/6P1/1P6/4R3 b - - 14 63",
    "8/1R6/1p1K1kp1/p6p/P1p2P1P/6P1/1Pn5/8 w - - 0 67",
    "1rb1rn1k/p3q1bp/2p3p1/2p1p3/2P1P2N/PP1RQNP1/1B3P2/4R1K1 b - - 4 23",
    "4rrk1/pp1n1pp1/q5p1/P1pP4/2n3P1/7P/1P3PB1/R1BQ1RK1 w - - 3 22",
    "r2qr1k1/pb1nbppp/1pn1p3/2ppP3/3P4/2PB1NN1/PP3PPP/R1BQR1K1 w - - 4 12",
    "2r2k2/8/4P1R1/1p6/8/P4K1N/7b/2B5 b - - 0 55",
    "6k1/5pp1/8/2bKP2P/2P5/p4PNb/B7/8 b - - 1 44",
    "2rqr1k1/1p3p1p/p2p2p1/P1nPb3/2B1P3/5P2/1PQ2NPP/R1R4K w - - 3 25",
    "r1b2rk1/p1q1ppbp/6p1/2Q5/8/4BP2/PPP3PP/2KR1B1R b - - 2 14",
    "6r1/5k2/p1b1r2p/1pB1p1p1/1Pp3PP/2P1R1K1/2P2P2/3R4 w - - 1 36",
    "rnbqkb1r/pppppppp/5n2/8/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2",
    "2rr2k1/1p4bp/p1q1p1p1/4Pp1n/2PB4/1PN3P1/P3Q2P/2RR2K1 w - f6 0 20",
    "3br1k1/p1pn3p/1p3n2/5pNq/2P1p3/1PN3PP/P2Q1PB1/4R1K1 w - - 0 23",
    "2r2b2/5p2/5k2/p1r1pP2/P2pB3/1P3P2/K1P3R1/7R w - - 23 93",
};

namespace {

// Sizes the workers and the table as the command line asked; false when that fails.
bool bench_prepare(int argc, char** argv) {
    // The thread count is the third argument and the hash size in megabytes the fourth. One that
    // is left out keeps the current option, and the resizing below still runs, so workers and
    // table match the options either way.
    if (argc > 3) options.threads = thread_count(read_int64(argv[3]));
    if (argc > 4) options.hash = hash_megabytes(read_int64(argv[4]));
    if (!workers_resize(options.threads)) {
        emit("info string cannot allocate %llu threads\n", (unsigned long long)options.threads);
        return false;
    }
    if (!hash_resize(options.hash)) {
        emit("info string cannot allocate %llu MB of hash\n", (unsigned long long)options.hash);
        return false;
    }
    // Some of the positions name castling rooks by file, as in "Gg" or "cg", which is Chess960
    // notation. The option is set only once both allocations have succeeded, and it stays on after
    // the benchmark.
    options.chess960 = true;
    return true;
}

// Folds every slot in index order, empty ones too, so the seal depends on the table's size as well
// as its contents: seals compare only between runs with the same hash size. The key comes back
// because (key ^ data) ^ data = key; with key 1100 and data 1010 in binary, 0110 is stored, and
// 0110 ^ 1010 gives 1100.
uint64_t fold_hash_table(uint64_t seal) {
    for (uint64_t i = 0; i < hash_count; ++i) {
        uint64_t data = hash_table[i].data.load(std::memory_order_relaxed);
        // The seal folds the position's key, which the table keeps xored with the data.
        seal = fold(seal, hash_table[i].key.load(std::memory_order_relaxed) ^ data);
        seal = fold(seal, data);
    }
    return seal;
}

}  // namespace

// The mixing step of fasthash64.
uint64_t fold(uint64_t seal, uint64_t value) {
    // A value of 0 gives t = 0, and the seal is then just multiplied by the constant below. A
    // nonzero seal therefore still changes on an empty slot, while fold(0, 0) stays 0.
    uint64_t t = (value ^ (value >> 23)) * 0x2127599bf4325c37ULL;
    // The products wrap modulo 2^64, which is well defined for unsigned types. As the old seal is
    // multiplied at each step, folding the same values in another order generally gives another
    // seal.
    return (seal ^ t ^ (t >> 47)) * 0x880355f21e6d1965ULL;
}

// Searches the positions one after another on the command's settings, then prints the seal, time,
// nodes and speed. The depth is the second argument, 12 when it is left out. If the workers or the
// table cannot be allocated, bench_prepare has already printed the reason and nothing is searched.
void bench_run(int argc, char** argv) {
    // The search's tables stop at its deepest depth.
    int32_t depth = argc > 2 ? std::min(read_int32(argv[2]), MAX_DEPTH) : 12;
    if (!bench_prepare(argc, argv)) return;
    limits_reset();
    // Set after the reset, which would otherwise discard it.
    limits.depth = depth;
    uint64_t seal = 0, nodeSum = 0;
    int64_t start = now_ms();
    // Nothing in this loop clears the hash table, so what one search stores can serve the next;
    // this is one reason why the order of the positions matters to the seal.
    for (const char* fen : BENCH_FENS) {
        position_from_fen(root, fen);
        // The key history restarts with the root alone. Without this, keys left from the previous
        // position's setup would still count as earlier positions of this game when the search
        // looks for repetitions.
        root_keys.keys[0] = root.key;
        root_keys.count = 1;
        emit("%s\n", fen);
        nodeSum += search_go();
        // The running total is folded, not the single count: searches of 100 and 50 nodes fold 100
        // and then 150. A changed count in one position thus also shifts the values folded for
        // those after it.
        seal = fold(seal, nodeSum);
        emit("\n");
    }
    // Read before the table is folded, so a large table's scan does not lower the reported speed.
    // Reading the FENs and printing during the loop are included.
    int64_t elapsed = now_ms() - start;
    // Comes after the last search, so the seal covers the node counts and also the table's final
    // contents: two runs with equal node counts still differ if they stored different entries.
    seal = fold_hash_table(seal);
    emit("seal  : %llx\n", (unsigned long long)seal);
    emit("time  : %llums\n", (unsigned long long)elapsed);
    emit("nodes : %llu\n", (unsigned long long)nodeSum);
    // For example, 3,000,000 nodes in 1500 ms give 2,000,000 per second. A run shorter than a
    // millisecond counts as 1 ms, which avoids a division by zero, and working in double keeps the
    // product from overflowing.
    emit("nps   : %.0f\n", double(nodeSum) * 1000.0 / double(std::max<int64_t>(elapsed, 1)));
}
