// Sample files for tuning from the engine's own games: the "datagen" command.
#pragma once
#include <span>
#include <string_view>

// `wait_step`, when given, is called every few milliseconds while the games are played: a
// "stop" or "quit" it reads ends the run, and the positions written so far are kept.
void datagen_command(std::span<const std::string_view> args, void (*wait_step)() = nullptr);
