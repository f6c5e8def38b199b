// Times one cache line passed back and forth between two processors, for every ordered pair:
// the price a search thread pays when it reads a hash slot that another thread has just
// written. Prints the matrix in nanoseconds per one-way hand-over, then the median over all
// pairs, and for comparison the time of a read that misses every cache (a random walk over
// 512 MB). Run it on an otherwise idle machine; each pair takes a few milliseconds.
//
//   g++ -std=c++20 -O2 -pthread tools/line_latency.cpp -o build/line_latency
//   build/line_latency
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int ROUNDS = 20000;

alignas(64) std::atomic<int> ball;

bool pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The two sides take turns: the first writes odd values and waits for the next even one.
double one_way_ns(int first, int second) {
    ball.store(0);
    std::thread partner([second] {
        pin_to(second);
        for (int i = 0; i < ROUNDS; ++i) {
            while (ball.load(std::memory_order_acquire) != 2 * i + 1) {
            }
            ball.store(2 * i + 2, std::memory_order_release);
        }
    });
    pin_to(first);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        ball.store(2 * i + 1, std::memory_order_release);
        while (ball.load(std::memory_order_acquire) != 2 * i + 2) {
        }
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    partner.join();
    return std::chrono::duration<double, std::nano>(elapsed).count() / (2.0 * ROUNDS);
}

// Each read's address comes from the read before, so no two of them overlap.
double memory_read_ns() {
    constexpr size_t SLOTS = (size_t(512) << 20) / sizeof(size_t);
    std::vector<size_t> next(SLOTS);
    std::vector<size_t> order(SLOTS);
    std::iota(order.begin(), order.end(), size_t(0));
    std::shuffle(order.begin() + 1, order.end(), std::mt19937_64(1));
    for (size_t i = 0; i < SLOTS; ++i) next[order[i]] = order[(i + 1) % SLOTS];
    constexpr int READS = 2000000;
    size_t at = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < READS; ++i) at = next[at];
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (at == SLOTS) std::printf("unreachable\n");  // keeps the walk from being optimised away
    return std::chrono::duration<double, std::nano>(elapsed).count() / READS;
}

}  // namespace

int main() {
    const int cpus = int(std::thread::hardware_concurrency());
    std::vector<double> all;
    for (int a = 0; a < cpus; ++a) {
        for (int b = 0; b < cpus; ++b) {
            if (a == b) {
                std::printf("    -");
                continue;
            }
            double ns = one_way_ns(a, b);
            all.push_back(ns);
            std::printf(" %4.0f", ns);
        }
        std::printf("\n");
    }
    if (!all.empty()) {
        std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
        std::printf("median over %zu pairs: %.0f ns\n", all.size(), all[all.size() / 2]);
    }
    std::printf("a read from memory: %.0f ns\n", memory_read_ns());
}
