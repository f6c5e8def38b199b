#include "tune.h"
bool tune_command(std::string_view, std::span<const std::string_view>) { return false; }  // STUB
