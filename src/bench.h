// The fixed benchmark and its seal.
#pragma once
#include <cstdint>

constexpr int BENCH_COUNT = 70;
extern const char* const BENCH_FENS[BENCH_COUNT];

uint64_t fold(uint64_t seal, uint64_t value);
void bench_run(int argc, char** argv);
