// The shared transposition table.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "move.h"

constexpr int BOUND_LOWER = 0, BOUND_EXACT = 1, BOUND_UPPER = 2;

struct HashEntry {
    std::atomic<uint64_t> key;  // the position's key xor the data word
    std::atomic<uint64_t> data;
};

struct HashHit {
    int score;
    int eval;
    Move move;
    int depth;
    int bound;
};

extern HashEntry* hash_table;
extern uint64_t hash_count;
extern int32_t hash_date;

// Reallocates at mb megabytes and zeroes; on failure keeps the old table and returns false.
bool hash_resize(uint64_t mb);
void hash_clear();
bool hash_probe(uint64_t key, int ply, HashHit& hit);
void hash_store(uint64_t key, int ply, int depth, int score, int eval, Move move, int bound);
inline void hash_prefetch(uint64_t key) {
    __builtin_prefetch(&hash_table[key & (hash_count - 1)]);
}
int hash_usage();
int score_to_hash(int score, int ply);
int score_from_hash(int score, int ply);
