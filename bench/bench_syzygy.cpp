// Speed of tablebase probes on random positions of the repository's copied tables, against
// the static evaluation of the same positions: what a WDL probe in the search costs.
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "eval.h"
#include "params.h"
#include "position.h"
#include "syzygy.h"
#include "worker.h"

namespace {

// Random legal positions of a few tables (every probe resolvable with the copies).
std::vector<Position> table_positions() {
    // The tables must be loaded before the loop below, which ends only after 3000 successful
    // probes.
    init_bitboards();
    init_piece_square();
    init_zobrist();
    init_eval_tables();
    tb_load(DATA_DIR "/syzygy");
    const char* tables[] = {"KQ/kr", "KP/kp", "KBB/k", "KN/kp", "KR/kb", "KQB/k"};
    std::vector<Position> out;
    std::mt19937_64 rng(1);
    while (out.size() < 3000) {
        std::string placement(64, '.');
        // The material follows the number of positions accepted so far, so a rejected placement is
        // retried with the same table and each of the six gets 3000 / 6 = 500 positions.
        std::string pieces = tables[out.size() % 6];
        bool black = rng() & 1;
        for (char c : pieces) {
            if (c == '/') continue;
            int s;
            // Draws again while the square is taken, or while a pawn would stand on the first rank
            // (0 to 7) or the last (56 to 63).
            do s = int(rng() % 64);
            while (placement[size_t(s)] != '.' || ((c == 'P' || c == 'p') && (s < 8 || s >= 56)));
            placement[size_t(s)] = c;
        }
        std::string fen;
        for (int rank = 7; rank >= 0; rank--) {
            // Each empty square is written as its own '1' instead of a run length, so an empty
            // rank reads "11111111".
            for (int file = 0; file < 8; file++) fen += placement[size_t(8 * rank + file)] == '.' ? '1' : placement[size_t(8 * rank + file)];
            if (rank) fen += '/';
        }
        fen += black ? " b - - 0 1" : " w - - 0 1";
        Position p;
        std::string error;
        int wdl;
        // The probe runs only on a position the reader accepted, and a position it cannot resolve
        // is dropped, so the timed probes take the path of a successful lookup.
        if (position_read_fen(p, fen.c_str(), error) && tb_probe_wdl(p, wdl)) out.push_back(p);
    }
    return out;
}

const std::vector<Position>& positions() {
    static const std::vector<Position> list = table_positions();
    return list;
}

// Taking the probe as a parameter lets WDL and DTZ share one loop, with one probe per iteration.
void BM_Probe(benchmark::State& state, bool (*probe)(const Position&, int&)) {
    const std::vector<Position>& list = positions();
    size_t i = 0;
    for (auto _ : state) {
        int value;
        benchmark::DoNotOptimize(probe(list[i], value));
        benchmark::DoNotOptimize(value);
        // Wraps by comparison, not by a division that would add to the timing: after index 2999
        // comes 0.
        i = i + 1 == list.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Walks the same list in the same way with one evaluation per iteration, so its time compares
// directly with one probe.
void BM_EvaluateTablePositions(benchmark::State& state) {
    const std::vector<Position>& list = positions();
    auto worker = std::make_unique<Worker>();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate(*worker, list[i]));
        i = i + 1 == list.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Probe, Wdl, tb_probe_wdl);
BENCHMARK_CAPTURE(BM_Probe, Dtz, tb_probe_dtz);
BENCHMARK(BM_EvaluateTablePositions);
