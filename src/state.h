// Engine-wide state: the option values, the root position with its game keys, the output.
// The command loop owns and writes it; the search reads it.
#pragma once
#include <cstdint>
#include <string_view>
#include "position.h"

struct EngineOptions {
    int32_t contempt = 10;
    uint64_t hash = 2;
    int32_t multiPV = 1;
    uint64_t threads = 1;
    int32_t skill = 0;
    int64_t timeBuffer = 60;
    bool chess960 = false;
    bool limitStrength = false;
    int32_t elo = 1350;
    bool showWdl = false;
    int32_t syzygyProbeDepth = 1;
    bool syzygy50MoveRule = true;
    int32_t syzygyProbeLimit = 7;
};
extern EngineOptions options;
// A limited strength takes the place of the Skill Level.
inline int32_t skill_in_force() { return options.limitStrength ? 0 : options.skill; }
// The largest MultiPV: more lines than any position has legal moves.
constexpr int32_t MULTIPV_MAX = 256;

extern Position root;
extern KeyStack root_keys;

// Writes one whole line (or block) to standard output in one call and flushes it, so
// lines from different threads never interleave.
void emit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Flushes what was printed without emit (the tuning commands print that way).
void flush_output();
// True once a write to standard output has failed: the reader has gone away. The search
// then stops, and the command loop ends as at the end of input.
bool output_lost();
// SIGPIPE is caught and does nothing, so that a write to a closed pipe fails instead of
// killing the engine. The calling thread (the one that reads the input) is sent SIGPIPE
// when a write of another thread fails: the handler is installed without SA_RESTART, so
// that ends a blocking read.
void catch_sigpipe();

// Lenient numbers, as every option value and "go" word reads them: leading blanks, optional
// sign, leading digits, 0 when none; saturating.
int64_t read_int64(std::string_view text);
int32_t read_int32(std::string_view text);
// A whole decimal number, without sign or other characters, at most `max`.
bool read_count(std::string_view text, uint64_t max, uint64_t& out);
// C functions stop at a NUL byte, so text holding one would be read as something shorter.
inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }
