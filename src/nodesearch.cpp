#include "nodesearch.h"

#include <atomic>
#include <cstdlib>

#include "deepening.h"
#include "gen.h"
#include "hash.h"
#include "search.h"
#include "timemgt.h"
#include "worker.h"

void node_search_prepare() {
    limits_reset();
    clock_tight = false;
    stop_flag.store(false);
}

// Depth 1 starts with the stored move, or the first legal one: the root otherwise takes the
// best move of the last "go", which has nothing to do with this position.
static Move first_root_move(const Position& pos) {
    HashHit hit;
    if (hash_probe(pos.key, 0, hit) && hit.move != 0) return hit.move;
    Move list[MAX_MOVES];
    return generate_legal(pos, list) > 0 ? list[0] : 0;
}

NodeSearchResult node_search(Worker& w, const Position& pos, const KeyStack& keys, uint64_t nodes) {
    // A helper's index and a quiet root keep the search from reporting anything.
    const uint32_t index = w.index;
    w.index = 1;
    w.rootQuiet = true;
    w.rootSkipCount = 0;
    w.rootFirst = first_root_move(pos);
    w.key_stack = keys;
    std::atomic_ref<uint64_t>(w.nodes).store(0, std::memory_order_relaxed);
    w.nodeLimit = nodes;
    NodeSearchResult done{0, 0};
    Move pv[MAX_PLY + 1] = {};
    for (int depth = 1; depth <= MAX_DEPTH; ++depth) {
        try {
            done.score = depth == 1 ? search(w, pos, 0, 1, -MATE, MATE, pv, 0)
                                    : search_aspirated(w, pos, depth, done.score, pv);
        } catch (const SearchStopped&) {
            w.key_stack.count = keys.count;
            break;
        }
        done.move = pv[0];
        w.rootFirst = pv[0];
        if (std::abs(done.score) >= MATE_BOUND) break;
    }
    w.nodeLimit = 0;
    w.rootFirst = 0;
    w.index = index;
    return done;
}
