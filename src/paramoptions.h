// Every parameter value as a UCI spin option, for tuners that work through options (SPSA).
// Built only with the CMake switch QUARVINT_PARAM_OPTIONS; otherwise there are none.
#pragma once
#include <string>
#include <string_view>

// The "option name <Param>_<i> type spin ..." lines, or nothing without the switch.
std::string param_option_lines();
// False when the name is no such option. A value given is read as a spin's and held to the
// option's range; the derived tables and the root follow.
bool set_param_option(std::string_view name, std::string_view value, bool given);
