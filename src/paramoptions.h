// Every parameter value as a UCI spin option, for tuners that work through options (SPSA).
// A build offers the values that params/spsa.txt names (the build's QUARVINT_PARAM_NAMES
// list), or all of them with the CMake switch QUARVINT_PARAM_OPTIONS; otherwise none.
#pragma once
#include <string>
#include <string_view>

// The "option name <Param>_<i> type spin ..." lines of the values offered, in table order,
// each with its current value as the default.
std::string param_option_lines();
// False when the name is no option offered. A value given is read as a spin's and held to
// the option's range; the derived tables and the root follow.
bool set_param_option(std::string_view name, std::string_view value, bool given);
