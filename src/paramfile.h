// Parameter files: the "save" command that writes one and the ParamFile option that reads one.
// A file holds parameters as the "set" lines that restore them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct TuneParam;

// "set <name> <v0>,<v1>,...", as "set" reads it back.
std::string param_set_line(const TuneParam& p);

// The value the engine was built with.
int32_t built_in_value(const TuneParam& p, uint64_t index);

// save <file>
void cmd_save(std::span<const std::string_view> args);

// The ParamFile option: the built-in values, then the file's lines on top. The file is applied
// whole or not at all: one it cannot read, or one with a line that is not a "set" of a known
// parameter with all its values, changes nothing and prints one "info string" naming the file
// and the line. An empty name restores the built-in values.
void set_param_file(std::string_view path);
// The file last applied; empty for the built-in values.
const std::string& param_file();

// After parameter values have changed outside the tuning commands: the derived tables are
// rebuilt, the threads' records (pawn caches, histories) emptied and the root set up again
// from the new tables. The hash, whose entries hold evaluations too, is emptied by the next
// search: a tuner sets many values in a row, and a large table takes a while to empty.
void param_values_changed();
// Before a search: empties the hash if values have changed since it was last emptied here.
void hash_clear_after_value_change();
