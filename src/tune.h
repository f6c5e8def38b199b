// Tuning samples, parameter access, regressions and fitting.
#pragma once
#include <span>
#include <string_view>

// True when the word was a tuning command (and it has been handled).
bool tune_command(std::string_view word, std::span<const std::string_view> args);
