// The record each search thread owns: its pawn cache, histories, game keys and node count.
#pragma once
#include <atomic>
#include <cstdint>
#include "pawns.h"
#include "position.h"

struct Worker {
    PawnEntry pawnCache[PAWN_CACHE_SIZE];
    int16_t history[2][64][64];
    int16_t counterHistory[1024][6][64];
    int16_t followUpHistory[1024][6][64];
    KeyStack key_stack;
    uint64_t nodes;  // read by other threads: go through the helpers below
    int32_t evalStack[138];
};

inline void worker_add_node(Worker& w) {
    std::atomic_ref<uint64_t> n(w.nodes);
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline uint64_t worker_nodes(Worker& w) {
    return std::atomic_ref<uint64_t>(w.nodes).load(std::memory_order_relaxed);
}
