// The command loop's input in the WebAssembly build: the host (a Web Worker's messages, or
// Node's standard input) hands over text with quarvint_input, and the loop waits for it here
// as the console build waits on standard input. With threads the loop runs on a thread of its
// own and sleeps on a condition variable; without them (QUARVINT_NO_THREADS) it runs on the
// host's only thread, and a wait hands control back to the host (Asyncify) until text comes.
#include <emscripten.h>
#include <pthread.h>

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

#ifdef QUARVINT_NO_THREADS

// Hands control back to the host until its next turn (ms 0: after what the host has queued,
// without a timer's delay), for `ms` milliseconds, or (ms < 0) until input comes; input ends
// any wait early.
EM_JS(void, host_wait, (int ms), {
    Asyncify.handleSleep(function(wakeUp) {
        var timer = null;
        // Called by the input, the timer or the next turn, whichever comes first; once only,
        // since the others come later, during waits of their own.
        function done() {
            if (Module.quarvintWake !== done) return;
            Module.quarvintWake = null;
            if (timer !== null) clearTimeout(timer);
            // The engine runs on from here until its next wait, or its exit (ExitStatus).
            try {
                wakeUp();
            } catch (e) {
                if (!(e instanceof ExitStatus)) throw e;
            }
        }
        Module.quarvintWake = done;
        if (ms > 0) {
            timer = setTimeout(done, ms);
        } else if (ms == 0 && typeof setImmediate == "function") {
            setImmediate(done);
        } else if (ms == 0) {
            var channel = new MessageChannel();
            channel.port1.onmessage = done;
            channel.port2.postMessage(0);
        }
    });
});

// The loop is waiting (so not running): it resumes once the host's handler has returned.
EM_JS(void, host_wake, (), {
    var wake = Module.quarvintWake;
    if (wake) Promise.resolve().then(wake);
});

static void wait_for_input(int ms) {
    if (ms >= 0) {
        if (!there()) host_wait(ms);
    } else {
        while (!there()) host_wait(ms);
    }
}

static void notify() { host_wake(); }

// This emscripten's library has no pthread_kill without threads. The output check calls it
// only to interrupt a reader on another thread, and without threads there is none.
extern "C" int pthread_kill(pthread_t, int) { return 0; }

#else

static void wait_for_input(int ms) {
    std::unique_lock guard(lock);
    if (ms < 0) arrived.wait(guard, there);
    else arrived.wait_for(guard, std::chrono::milliseconds(ms), there);
}

static void notify() { arrived.notify_one(); }

#endif

// `size` bytes of text, NUL bytes included; the host ends each line with a line feed.
extern "C" EMSCRIPTEN_KEEPALIVE void quarvint_input(const char* text, size_t size) {
    {
        std::lock_guard guard(lock);
        bytes.append(text, size);
    }
    notify();
}

// The host has no more input: the loop ends as at the end of standard input.
extern "C" EMSCRIPTEN_KEEPALIVE void quarvint_input_end() {
    {
        std::lock_guard guard(lock);
        ended = true;
    }
    notify();
}

ssize_t input_read(char* buffer, size_t size) {
    wait_for_input(-1);
    std::lock_guard guard(lock);
    size_t n = std::min(size, bytes.size());
    std::memcpy(buffer, bytes.data(), n);
    bytes.erase(0, n);
    return ssize_t(n);
}

bool input_ready(int ms) {
    wait_for_input(ms);
    std::lock_guard guard(lock);
    return there();
}
