// Speed of perft (leaves per second) and of its last ply: counting the legal moves against
// writing their list.
#include <benchmark/benchmark.h>
#include <cstdint>
#include "gen.h"
#include "params.h"
#include "position.h"

namespace {

constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

Position position_of(const char* fen) {
    // A static initialiser runs once however many benchmarks call this, and it finishes before the
    // FEN below is parsed.
    static const bool ready = [] {
        init_bitboards();
        init_piece_square();
        init_zobrist();
        return true;
    }();
    (void)ready;
    Position p;
    position_from_fen(p, fen);
    return p;
}

void run_perft(benchmark::State& state, const char* fen) {
    const Position root = position_of(fen);
    const int depth = int(state.range(0));
    // Declared outside the loop because the item count needs it afterwards. Every iteration counts
    // the same tree, so iterations times the last result is the total number of leaves.
    uint64_t leaves = 0;
    for (auto _ : state) {
        leaves = perft(root, depth);
        benchmark::DoNotOptimize(leaves);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(leaves));
}

void BM_PerftStart(benchmark::State& state) { run_perft(state, START_FEN); }
void BM_PerftKiwipete(benchmark::State& state) { run_perft(state, KIWIPETE); }

// The children of the root: the positions whose moves perft's last ply counts.
void run_children(benchmark::State& state, bool count) {
    const Position root = position_of(KIWIPETE);
    Move list[MAX_MOVES];
    const int n = generate_legal(root, list);
    Position children[MAX_MOVES];
    // The children are played before timing starts, so the loop measures move counting or
    // generation without the cost of position_play. Only the first n entries are meaningful.
    for (int i = 0; i < n; i++) position_play(children[i], root, list[i]);
    // A scratch list that each generate_legal call overwrites; only the returned count is used.
    Move moves[MAX_MOVES];
    for (auto _ : state)
        for (int i = 0; i < n; i++)
            benchmark::DoNotOptimize(count ? count_legal(children[i]) : generate_legal(children[i], moves));
    // An item is one child position, 48 per iteration for this root, so the rates of the two
    // benchmarks compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_CountLegal(benchmark::State& state) { run_children(state, true); }
void BM_GenerateLegal(benchmark::State& state) { run_children(state, false); }

}  // namespace

BENCHMARK(BM_PerftStart)->Arg(5)->Unit(benchmark::kMillisecond);
// Depth 4 here has 4,085,603 leaves, close to the 4,865,609 of the starting position at depth 5,
// so both take a similar amount of work.
BENCHMARK(BM_PerftKiwipete)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLegal);
BENCHMARK(BM_GenerateLegal);
