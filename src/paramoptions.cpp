// Parameter values as spin options. An option's range is its built-in value give or take
// half of it, and at least RANGE_FLOOR, so that small values can still change sign; it also
// takes in a value a parameter file set outside it, so that the listed default is in range.
#include "paramoptions.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "paramfile.h"
#include "params.h"
#include "state.h"

#ifndef QUARVINT_PARAM_OPTIONS
#define QUARVINT_PARAM_OPTIONS 0
#endif

namespace {

constexpr bool ALL_OFFERED = QUARVINT_PARAM_OPTIONS;
constexpr int64_t RANGE_FLOOR = 20;

// "<Param>_<i>" to its parameter's index in the table and the value's; false for any other
// name. Indices rather than pointers, so that the sanitizers' builds can still run it while
// compiling.
constexpr bool parse_name(std::string_view name, int& param, uint64_t& index) {
    const size_t cut = name.rfind('_');
    if (cut == std::string_view::npos) return false;
    param = param_index(name.substr(0, cut));
    const std::string_view digits = name.substr(cut + 1);
    if (param < 0 || digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) return false;
    index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        index = 10 * index + uint64_t(c - '0');
    }
    return index < TuneParams[param].count;
}

#ifdef QUARVINT_PARAM_NAMES
// A name in the build's list: a parameter (all its values) or one value.
constexpr bool names_values(std::string_view name) {
    int param = -1;
    uint64_t index = 0;
    return param_index(name) >= 0 || parse_name(name, param, index);
}

// The list holds one NAMED("...") a line, made from params/spsa.txt by tools/spsa_names.cmake.
#define NAMED(name) name,
constexpr std::string_view NAMES[] = {
#include QUARVINT_PARAM_NAMES
};
#undef NAMED
#define NAMED(name) static_assert(names_values(name), "params/spsa.txt: " name " is no parameter and no parameter value");
#include QUARVINT_PARAM_NAMES
#undef NAMED
constexpr std::span<const std::string_view> OFFERED_NAMES = NAMES;
#else
constexpr std::span<const std::string_view> OFFERED_NAMES;
#endif

bool is_offered(const TuneParam& p, uint64_t i) {
    if (ALL_OFFERED) return true;
    const std::string value_name = std::string(p.name) + "_" + std::to_string(i);
    return std::any_of(OFFERED_NAMES.begin(), OFFERED_NAMES.end(),
                       [&](std::string_view n) { return n == p.name || n == value_name; });
}

struct Range {
    int64_t min, max;
};

Range range_of(const TuneParam& p, uint64_t i) {
    const int64_t v = built_in_value(p, i), half = std::max(std::abs(v) / 2, RANGE_FLOOR);
    return {std::min<int64_t>(std::max<int64_t>(v - half, INT32_MIN), p.values[i]),
            std::max<int64_t>(std::min<int64_t>(v + half, INT32_MAX), p.values[i])};
}

}  // namespace

std::string param_option_lines() {
    std::string lines;
    for (const TuneParam& p : TuneParams)
        for (uint64_t i = 0; i < p.count; i++) {
            if (!is_offered(p, i)) continue;
            const Range r = range_of(p, i);
            lines += "option name " + std::string(p.name) + "_" + std::to_string(i) + " type spin default " +
                     std::to_string(p.values[i]) + " min " + std::to_string(r.min) + " max " +
                     std::to_string(r.max) + "\n";
        }
    return lines;
}

bool set_param_option(std::string_view name, std::string_view value, bool given) {
    int param;
    uint64_t index;
    if (!parse_name(name, param, index) || !is_offered(TuneParams[param], index)) return false;
    if (!given) return true;
    const TuneParam& p = TuneParams[param];
    const Range r = range_of(p, index);
    p.values[index] = int32_t(std::clamp<int64_t>(read_int64(value), r.min, r.max));
    param_values_changed();
    return true;
}
