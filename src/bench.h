// The fixed benchmark and its seal.
#pragma once
#include <cstdint>

uint64_t fold(uint64_t seal, uint64_t value);
void bench_run(int argc, char** argv);
