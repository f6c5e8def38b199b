// The "tune" command: every parameter, or the named ones, fitted at once by a gradient method.
// The values are fitted to the loaded samples.
#pragma once
#include <span>
#include <string_view>

// tune [epochs] [name...]
void cmd_tune(std::span<const std::string_view> args);
