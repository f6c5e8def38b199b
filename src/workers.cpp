#include "workers.h"
Worker* workers;
size_t worker_count;
std::atomic<bool> stop_flag;
bool workers_resize(size_t) { return true; }  // STUB
void workers_clear() {}  // STUB
uint64_t nodes_total() { return 0; }  // STUB
uint64_t search_go() { return 0; }  // STUB
void driver_start() {}  // STUB
void driver_wait() {}  // STUB
bool driver_running() { return false; }  // STUB
void driver_finish() {}  // STUB
