// Worker records, the stop flag and the search driver.
#pragma once
#include <atomic>
#include <cstddef>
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

extern Worker* workers;
extern size_t worker_count;
extern std::atomic<bool> stop_flag;

// Sizes the array to n records, all zero. On allocation failure keeps the old array
// and returns false.
bool workers_resize(size_t n);
void workers_clear();
uint64_t nodes_total();

// The driver: runs one search over `root` under `limits`, prints its info lines and
// its bestmove, and returns the node total.
uint64_t search_go();

// The "go" command's thread handling. Starts the driver on its own thread.
void driver_start();
// Waits for the running driver, if any, to finish.
void driver_wait();
// True while a driver thread has been started and not yet waited for.
bool driver_running();
// Ends a running search: one without limits of its own is stopped as by "stop", one with
// limits is waited for. Returns when its bestmove has been printed.
void driver_finish();
