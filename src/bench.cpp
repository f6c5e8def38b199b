#include "bench.h"
uint64_t fold(uint64_t s, uint64_t) { return s; }  // STUB
void bench_run(int, char**) {}  // STUB
