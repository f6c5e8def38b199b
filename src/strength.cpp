#include "strength.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "score.h"
#include "state.h"

namespace {

// Calibrated in games against the reference engine at the same Elo (docs/limit-strength.md);
// between anchors the figures are interpolated geometrically. From the last anchor on the
// engine plays at its full strength. Near the top the extra lines cost more depth than their
// choice is worth, so there are fewer of them.
struct Anchor {
    int32_t elo;
    double nodes;
    double temperature;
    double lines;
};
constexpr Anchor Anchors[] = {
    {1350, 380, 37, 4}, {1400, 500, 35, 4}, {1800, 7000, 21, 4}, {2200, 350000, 5, 2}, {2450, 2000000, 2, 1},
};
constexpr int32_t ELO_FULL = std::end(Anchors)[-1].elo;

bool limited() { return options.limitStrength && options.elo < ELO_FULL; }

// No choice gives away more than this many temperatures: a free queen is taken, a piece is
// not thrown away at any setting (the small budget misses enough).
constexpr double MAX_LOSS_TEMPERATURES = 2.5;

struct Candidate {
    int score;
    Move move, reply;
};
Candidate candidates[MULTIPV_MAX];
int candidate_count;

uint64_t random_state = std::random_device{}() ^ (uint64_t(std::random_device{}()) << 32);

// splitmix64: one state word, and any seed gives a good sequence.
uint64_t next_random() {
    uint64_t z = (random_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double uniform() { return double(next_random() >> 11) * 0x1.0p-53; }

double interpolate(int32_t elo, double Anchor::*field) {
    elo = std::clamp(elo, Anchors[0].elo, ELO_FULL);
    const Anchor* hi = std::find_if(std::begin(Anchors), std::end(Anchors), [&](const Anchor& a) { return a.elo >= elo; });
    if (hi == std::begin(Anchors)) return hi->*field;
    const Anchor* lo = hi - 1;
    const double t = double(elo - lo->elo) / double(hi->elo - lo->elo);
    return std::exp(std::log(lo->*field) * (1 - t) + std::log(hi->*field) * t);
}

}  // namespace

int32_t strength_lines(int32_t multiPV) {
    return limited() ? std::max(multiPV, int32_t(std::lround(interpolate(options.elo, &Anchor::lines)))) : multiPV;
}

uint64_t strength_budget(int32_t elo) { return uint64_t(interpolate(elo, &Anchor::nodes)); }

double strength_temperature(int32_t elo) { return interpolate(elo, &Anchor::temperature); }

bool strength_budget_spent(uint64_t nodes) {
    return limited() && nodes >= strength_budget(options.elo);
}

void strength_note_line(int index, int score, const Move* pv) {
    if (!limited() || index >= MULTIPV_MAX) return;
    candidates[index] = {score, pv[0], pv[0] != 0 ? pv[1] : Move(0)};
    candidate_count = index + 1;
}

void strength_choose(Move& best, Move& ponder) {
    const int count = candidate_count;
    candidate_count = 0;
    // A mate found is always played; with a single line there is nothing to choose.
    if (!limited() || count < 2 || candidates[0].score >= MATE_BOUND) return;
    // Scores are in half centipawns.
    const double temperature = 2 * strength_temperature(options.elo);
    double weight[MULTIPV_MAX], total = 0;
    for (int i = 0; i < count; ++i) {
        const double loss = double(candidates[0].score - candidates[i].score);
        const bool mated = candidates[i].score <= -MATE_BOUND;
        weight[i] = mated || loss > MAX_LOSS_TEMPERATURES * temperature ? 0 : std::exp(-loss / temperature);
        total += weight[i];
    }
    double pick = uniform() * total;
    int chosen = 0;
    while (chosen + 1 < count && (pick -= weight[chosen]) >= 0) ++chosen;
    if (weight[chosen] == 0) chosen = 0;
    if (candidates[chosen].move == 0) return;
    best = candidates[chosen].move;
    ponder = candidates[chosen].reply;
}

void strength_seed(uint64_t seed) { random_state = seed; }
