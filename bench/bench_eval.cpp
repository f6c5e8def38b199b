// Speed of the static evaluation over the benchmark's positions and positions a few random
// moves away from them, with the pawn cache warm and cold.
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>
#include "bench.h"
#include "bitboard.h"
#include "eval.h"
#include "gen.h"
#include "params.h"
#include "position.h"
#include "worker.h"

namespace {

// Each FEN gives its own position plus eight random walks of up to four legal moves from it, so 70
// FENs make 70 * 9 = 630 positions. The four init calls come first because reading FENs,
// generating moves and evaluating use the tables they fill.
std::vector<Position> bench_positions() {
    init_bitboards();
    init_piece_square();
    init_zobrist();
    init_eval_tables();
    std::vector<Position> out;
    // A fixed seed makes the walks the same in every run, so timings of two runs cover the same
    // positions.
    std::mt19937_64 rng(1);
    for (const char* fen : BENCH_FENS) {
        Position start;
        position_from_fen(start, fen);
        out.push_back(start);
        for (int walk = 0; walk < 8; ++walk) {
            Position p = start;
            for (int ply = 0; ply < 4; ++ply) {
                Move moves[MAX_MOVES];
                const int n = generate_legal(p, moves);
                // Mate or stalemate ends the walk early and its last position is still kept;
                // stopping here also keeps the modulo below from dividing by zero.
                if (n == 0) break;
                Position next;
                position_play(next, p, moves[rng() % unsigned(n)]);
                p = next;
            }
            out.push_back(p);
        }
    }
    return out;
}

// The list is built on the first call and then shared, so its set-up runs once and outside the
// timed loops.
const std::vector<Position>& positions() {
    static const std::vector<Position> list = bench_positions();
    return list;
}

void evaluate_all(benchmark::State& state, bool cold) {
    const std::vector<Position>& list = positions();
    auto worker = std::make_unique<Worker>();
    // An untimed pass fills the pawn cache, so the warm run finds entries from its first
    // iteration, except where positions compete for one slot.
    for (const Position& p : list) evaluate(*worker, p);
    for (auto _ : state) {
        for (const Position& p : list) {
            // Spoil just this position's entry, so every probe misses and nothing else is timed.
            if (cold) worker->pawnCache[p.pawnKingKey & (PAWN_CACHE_SIZE - 1)].key = ~p.pawnKingKey;
            benchmark::DoNotOptimize(evaluate(*worker, p));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
    state.counters["positions"] = double(list.size());
}

void BM_EvaluateWarmPawnCache(benchmark::State& state) { evaluate_all(state, false); }
void BM_EvaluateColdPawnCache(benchmark::State& state) { evaluate_all(state, true); }

void BM_EvalPawnsBothSides(benchmark::State& state) {
    const std::vector<Position>& list = positions();
    for (auto _ : state)
        for (const Position& p : list) {
            // The array and the passers start from zero for each position, and both sides' pawn
            // attacks are in place before either call, as both calls receive the same array.
            Bitboard attacked[2][7] = {};
            attacked[WHITE][PAWN] = pawn_attacks(WHITE, pieces(p, WHITE, PAWN));
            attacked[BLACK][PAWN] = pawn_attacks(BLACK, pieces(p, BLACK, PAWN));
            Bitboard passers = 0;
            benchmark::DoNotOptimize(eval_pawns(p, WHITE, attacked, passers));
            benchmark::DoNotOptimize(eval_pawns(p, BLACK, attacked, passers));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}

}  // namespace

BENCHMARK(BM_EvaluateWarmPawnCache);
BENCHMARK(BM_EvaluateColdPawnCache);
BENCHMARK(BM_EvalPawnsBothSides);
