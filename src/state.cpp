/*
 * Holds the engine's shared options, root position and root keys, writes its output and turns text
 * into integers. Text passed to emit goes to stdout and is flushed at once; a failed write or
 * flush sets a flag that stays set and that output_lost reads. The thread that calls catch_sigpipe
 * is the one woken when another thread finds the output gone.
 */
#include "state.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

EngineOptions options;
Position root;
KeyStack root_keys;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

std::atomic<bool> lost{false};
pthread_t reader;
std::atomic<bool> reader_known{false};

// An empty handler rather than SIG_IGN, because only a caught signal interrupts a blocking call.
void ignore_signal(int) {}

void lose_output() {
    // Only the first failure gets past here, so the signal is sent at most once.
    if (lost.exchange(true)) return;
    if (reader_known.load() && !pthread_equal(pthread_self(), reader)) pthread_kill(reader, SIGPIPE);
}

}  // namespace

void flush_output() {
    if (fflush(stdout) != 0 || ferror(stdout)) lose_output();
}

bool output_lost() { return lost.load(); }

void catch_sigpipe() {
    struct sigaction action {};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a read interrupted by the signal fails with EINTR instead of resuming.
    action.sa_flags = 0;
    sigaction(SIGPIPE, &action, nullptr);
    reader = pthread_self();
    // Set after the handle, so a thread that sees true also sees a valid `reader`.
    reader_known.store(true);
}

void emit(const char* fmt, ...) {
    char buffer[16384];
    va_list args, again;
    va_start(args, fmt);
    // The first vsnprintf uses up `args`; formatting again needs its own copy.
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
            // The cut text still ends its line, so the next output starts on a new one.
            buffer[length - 1] = '\n';
        }
    }
    va_end(again);
    if (fwrite(text, 1, length, stdout) != length) lose_output();
    flush_output();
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
        // Saturates before it can overflow: after 922337203685477580 a positive 7 still fits, an 8
        // gives the limit, and further digits stay there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) return int64_t(magnitude);
    // 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    return magnitude == uint64_t(1) << 63 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

bool read_count(std::string_view text, uint64_t max, uint64_t& out) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Signs, blanks, trailing text and values above `max` are refused, leaving `out` untouched.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        text.find_first_not_of("0123456789") != std::string_view::npos || v > max)
        return false;
    out = v;
    return true;
}

int32_t read_int32(std::string_view text) {
    // Out-of-range values clamp rather than wrap: 3000000000 gives 2147483647.
    return int32_t(std::clamp<int64_t>(read_int64(text), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}
