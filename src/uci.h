// The command loop, the option handling and the text helpers of the front end.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "state.h"

// Splits at spaces and line feeds only; tabs and carriage returns stay inside tokens.
std::vector<std::string_view> split_tokens(std::string_view line);
// Option sizes as "setoption" and the benchmark store them: Hash rounded down to a power
// of two in 1..1048576 (less where the build's memory is bounded), Threads in 1..1024.
uint64_t hash_megabytes(int64_t n);
uint64_t thread_count(int64_t n);

void set_root_start();  // the start position with a one-key history
void execute_line(std::string_view line);  // returns after "quit" set the quit flag
bool quit_requested();
void uci_loop();

// Start-up: attack tables, piece-square table, Zobrist keys, derived tables, reductions.
void engine_init();
