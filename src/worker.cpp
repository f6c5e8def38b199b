// The worker records and the stop flag, and the sums over the records.
#include "worker.h"

#include <cstring>

Worker* workers;
size_t worker_count;
std::atomic<bool> stop_flag;

void workers_clear() {
    if (workers != nullptr) std::memset(static_cast<void*>(workers), 0, worker_count * sizeof(Worker));
}

uint64_t nodes_total() {
    uint64_t total = 0;
    for (size_t i = 0; i < worker_count; ++i) total += worker_nodes(workers[i]);
    return total;
}
