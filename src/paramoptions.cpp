// Parameter values as spin options. An option's range is its built-in value give or take
// half of it, and at least RANGE_FLOOR, so that small values can still change sign.
#include "paramoptions.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "paramfile.h"
#include "params.h"
#include "state.h"

#ifndef QUARVINT_PARAM_OPTIONS
#define QUARVINT_PARAM_OPTIONS 0
#endif

namespace {

constexpr bool ENABLED = QUARVINT_PARAM_OPTIONS;
constexpr int64_t RANGE_FLOOR = 20;

struct Range {
    int64_t min, max;
};

Range range_of(const TuneParam& p, uint64_t i) {
    const int64_t v = built_in_value(p, i), half = std::max(std::abs(v) / 2, RANGE_FLOOR);
    return {std::max<int64_t>(v - half, INT32_MIN), std::min<int64_t>(v + half, INT32_MAX)};
}

// "<Param>_<i>" to its parameter and index; false for any other name.
bool parse_name(std::string_view name, TuneParam*& p, uint64_t& index) {
    const size_t cut = name.rfind('_');
    if (cut == std::string_view::npos) return false;
    p = find_param(name.substr(0, cut));
    const std::string_view digits = name.substr(cut + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    return p && error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
           (digits.size() == 1 || digits[0] != '0') && index < p->count;
}

}  // namespace

std::string param_option_lines() {
    std::string lines;
    if (!ENABLED) return lines;
    for (const TuneParam& p : TuneParams)
        for (uint64_t i = 0; i < p.count; i++) {
            const Range r = range_of(p, i);
            lines += "option name " + std::string(p.name) + "_" + std::to_string(i) + " type spin default " +
                     std::to_string(built_in_value(p, i)) + " min " + std::to_string(r.min) + " max " +
                     std::to_string(r.max) + "\n";
        }
    return lines;
}

bool set_param_option(std::string_view name, std::string_view value, bool given) {
    TuneParam* p;
    uint64_t index;
    if (!ENABLED || !parse_name(name, p, index)) return false;
    if (!given) return true;
    const Range r = range_of(*p, index);
    p->values[index] = int32_t(std::clamp<int64_t>(read_int64(value), r.min, r.max));
    param_values_changed();
    return true;
}
