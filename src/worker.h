// The search threads' records, their node total and the stop flag.
// Each record holds one thread's pawn cache, histories, game keys and node count.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "move.h"
#include "pawns.h"
#include "position.h"

struct Worker {
    PawnEntry pawnCache[PAWN_CACHE_SIZE];
    int16_t history[2][64][64];
    int16_t counterHistory[1024][6][64];
    int16_t followUpHistory[1024][6][64];
    KeyStack key_stack;
    uint64_t nodes;  // read by other threads: go through the helpers below
    uint64_t tbHits;  // endgame table probes; read by other threads like `nodes`
    uint64_t nodeLimit;  // the search stops once `nodes` reaches it; 0 for no limit
    uint32_t index;  // 0 for the first thread, which alone reports and decides
    int32_t evalStack[138];
    // The deepest ply this thread reached since it began its current depth (read by the report).
    int32_t selDepth;
    // The root moves this thread leaves out: the lines it already found at this MultiPV depth.
    const Move* rootSkip;
    int32_t rootSkipCount;
    Move rootFirst;  // searched first at the root instead of the reported best move, when set
    bool rootQuiet;  // no reports from inside a depth (a helper, or a MultiPV line after the first)
};

inline void worker_add_node(Worker& w) {
    std::atomic_ref<uint64_t> n(w.nodes);
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline void worker_reach(Worker& w, int32_t ply) {
    std::atomic_ref<int32_t> d(w.selDepth);
    if (ply > d.load(std::memory_order_relaxed)) d.store(ply, std::memory_order_relaxed);
}
inline void worker_seldepth_reset(Worker& w) {
    std::atomic_ref<int32_t>(w.selDepth).store(0, std::memory_order_relaxed);
}
inline int32_t worker_seldepth(Worker& w) {
    return std::atomic_ref<int32_t>(w.selDepth).load(std::memory_order_relaxed);
}
inline uint64_t worker_nodes(Worker& w) {
    return std::atomic_ref<uint64_t>(w.nodes).load(std::memory_order_relaxed);
}

// One record per search thread (the Threads option), sized by workers_resize in the driver.
extern Worker* workers;
extern size_t worker_count;
// Raised to end the search; every search thread looks at it at each node.
extern std::atomic<bool> stop_flag;

void workers_clear();
// The nodes of all threads together, as the reports and the node limit count them.
uint64_t nodes_total();
