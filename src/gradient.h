// The "tune" command: every parameter, or the named ones, fitted at once by a gradient method.
// The values are fitted to the loaded samples, stopped on a share held back from them.
#pragma once
#include <span>
#include <string_view>

// tune [epochs] [holdout <percent>] [penalty <factor>] [keep-worth] [name...]
void cmd_tune(std::span<const std::string_view> args);
