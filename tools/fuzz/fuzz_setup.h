// Shared start-up and checks of the fuzz targets: the engine as the command loop has it,
// with standard output thrown away (the fuzzer reports on standard error).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "hash.h"
#include "params.h"
#include "position.h"
#include "uci.h"
#include "worker.h"

namespace fuzz {

// Stops the run with a message the fuzzer shows next to the reproducer.
[[noreturn]] inline void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The parameter values at start-up, so that "set" in one input does not leak into the next.
inline std::vector<std::vector<int32_t>>& default_params() {
    static std::vector<std::vector<int32_t>> saved;
    return saved;
}

inline void start_engine() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    engine_init();
    workers_resize(1);
    hash_resize(1);
    options.hash = 1;
    set_root_start();
    for (const TuneParam& p : TuneParams)
        default_params().emplace_back(p.values, p.values + p.count);
}

// Puts back every option, parameter and the root as they were at start-up.
inline void reset_engine() {
    bool changed = false;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        const std::vector<int32_t>& d = default_params()[size_t(i)];
        const TuneParam& p = TuneParams[i];
        if (std::memcmp(p.values, d.data(), d.size() * sizeof(int32_t)) != 0) {
            std::memcpy(p.values, d.data(), d.size() * sizeof(int32_t));
            changed = true;
        }
    }
    if (changed) {
        init_piece_square();
        init_eval_tables();
    }
    if (worker_count != 1) workers_resize(1);
    if (options.hash != 1) hash_resize(1);
    EngineOptions fresh;
    fresh.hash = 1;
    options = fresh;
    set_root_start();
}

constexpr int READ_RULE50_CAP = 9999;

inline std::string fen_of(const Position& p) {
    char buffer[128];
    position_to_fen(p, buffer);
    return buffer;
}

// The record must equal what reading its own FEN text gives: the incremental fields
// (keys, material, square scores, derived sets) against the ones built from scratch.
// Castling rights written as K/Q name the outermost rooks, so the keys can only be
// compared when that reading gives the same rights back.
inline void check_round_trip(const Position& p, const char* where) {
    std::string fen = fen_of(p);
    std::string text = fen + " 1";
    Position again;
    std::string error;
    if (!position_read_fen(again, text.c_str(), error))
        fail(where, "own FEN refused: " + fen + " (" + error + ")");
    // The reader caps the move counter at four digits: a record past that reads back capped.
    if (fen_of(again) != fen && p.rule50 < READ_RULE50_CAP)
        fail(where, "FEN changes on re-reading: " + fen + " -> " + fen_of(again));
    if (again.castlingRooks != p.castlingRooks) return;
    if (again.key != p.key) fail(where, "key differs after re-reading " + fen);
    if (again.pawnKingKey != p.pawnKingKey) fail(where, "pawn key differs after re-reading " + fen);
    if (again.pieceMaterial[0] != p.pieceMaterial[0] || again.pieceMaterial[1] != p.pieceMaterial[1])
        fail(where, "material differs after re-reading " + fen);
    if (!(again.pstScore == p.pstScore)) fail(where, "square scores differ after re-reading " + fen);
    if (again.checkers != p.checkers || again.enemyAttacks != p.enemyAttacks)
        fail(where, "derived sets differ after re-reading " + fen);
}

}  // namespace fuzz
