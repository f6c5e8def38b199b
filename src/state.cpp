#include "state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

EngineOptions options;
Position root;
KeyStack root_keys;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

}  // namespace

void emit(const char* fmt, ...) {
    char buffer[16384];
    va_list args, again;
    va_start(args, fmt);
    va_copy(again, args);
    int n = vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    const char* text = buffer;
    size_t length = n < 0 ? 0 : std::min(size_t(n), sizeof buffer - 1);
    char* large = nullptr;
    // Only the loop's own replies can outgrow the buffer (echoed input); search lines never do.
    if (n >= 0 && size_t(n) >= sizeof buffer) {
        large = static_cast<char*>(malloc(size_t(n) + 1));
        if (large) {
            vsnprintf(large, size_t(n) + 1, fmt, again);
            text = large;
            length = size_t(n);
        } else {
            buffer[length - 1] = '\n';
        }
    }
    va_end(again);
    fwrite(text, 1, length, stdout);
    fflush(stdout);
    free(large);
}

int64_t read_int64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const uint64_t limit = negative ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = uint64_t(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) return int64_t(magnitude);
    return magnitude == uint64_t(1) << 63 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

int32_t read_int32(std::string_view text) {
    return int32_t(std::clamp<int64_t>(read_int64(text), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}
