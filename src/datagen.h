// Sample files for tuning from the engine's own games: the "datagen" command.
#pragma once
#include <span>
#include <string_view>

void datagen_command(std::span<const std::string_view> args);
