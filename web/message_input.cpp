// The command loop's input in the WebAssembly build: the host (a Web Worker's messages, or
// Node's standard input) hands over text with quarvint_input, and the loop, on a thread of
// its own, waits for it here as the console build waits on standard input.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "input.h"

namespace {

std::mutex lock;
std::condition_variable arrived;
std::string bytes;
bool ended = false;

bool there() { return !bytes.empty() || ended; }

}  // namespace

// `size` bytes of text, NUL bytes included; the host ends each line with a line feed.
extern "C" EMSCRIPTEN_KEEPALIVE void quarvint_input(const char* text, size_t size) {
    {
        std::lock_guard guard(lock);
        bytes.append(text, size);
    }
    arrived.notify_one();
}

// The host has no more input: the loop ends as at the end of standard input.
extern "C" EMSCRIPTEN_KEEPALIVE void quarvint_input_end() {
    {
        std::lock_guard guard(lock);
        ended = true;
    }
    arrived.notify_one();
}

ssize_t input_read(char* buffer, size_t size) {
    std::unique_lock guard(lock);
    arrived.wait(guard, there);
    size_t n = std::min(size, bytes.size());
    std::memcpy(buffer, bytes.data(), n);
    bytes.erase(0, n);
    return ssize_t(n);
}

bool input_ready(int ms) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::milliseconds(ms), there);
}
