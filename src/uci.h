// The command loop, engine options, the root position and the shared text helpers.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "position.h"

struct EngineOptions {
    int32_t contempt = 10;
    uint64_t hash = 2;
    uint64_t threads = 1;
    int32_t skill = 0;
    int64_t timeBuffer = 60;
    bool chess960 = false;
};
extern EngineOptions options;

extern Position root;
extern KeyStack root_keys;

// Writes one whole line (or block) to standard output in one call and flushes it, so
// lines from different threads never interleave.
void emit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Splits at spaces and line feeds only; tabs and carriage returns stay inside tokens.
std::vector<std::string_view> split_tokens(std::string_view line);
// Lenient numbers: leading blanks, optional sign, leading digits, 0 when none; saturating.
int64_t read_int64(std::string_view text);
int32_t read_int32(std::string_view text);
// Option sizes as "setoption" and the benchmark store them: Hash rounded down to a power
// of two in 1..1048576, Threads in 1..1024.
uint64_t hash_megabytes(int64_t n);
uint64_t thread_count(int64_t n);

void set_root_start();  // the start position with a one-key history
void execute_line(std::string_view line);  // returns after "quit" set the quit flag
bool quit_requested();
void uci_loop();

// Start-up: attack tables, piece-square table, Zobrist keys, derived tables, reductions.
void engine_init();
