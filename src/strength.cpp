#include "strength.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "score.h"
#include "state.h"
#include "timemgt.h"

namespace {

// Calibrated in games against the reference engine at the same Elo (docs/limit-strength.md).
// Up to 1800 every setting searches alike and the settings differ in how often they slip:
// settings that differ in depth spread far wider against each other than against another
// engine (the deeper one finds exactly what the shallower one misses), settings that differ in
// their slips spread less. Between anchors the budget, the temperature and the lines are
// interpolated geometrically, the slips linearly. From the last anchor on the engine plays at
// its full strength; near it the extra lines cost more depth than their choice is worth.
struct Anchor {
    int32_t elo;
    double nodes;
    double temperature;
    double lines;
    double slip;
};
constexpr Anchor Anchors[] = {
    {1350, 30000, 15, 4, 0.56}, {1400, 30000, 15, 4, 0.53}, {1800, 30000, 15, 4, 0.18},
    {2200, 350000, 5, 2, 0.0},  {2450, 2000000, 2, 1, 0.0},
};
constexpr int32_t ELO_FULL = std::end(Anchors)[-1].elo;

// The anchors were set at 10+0.1. A longer clock buys the reference's settings strength, so
// it buys these settings nodes, with the square root of a move's time budget (`budget_low`)
// above its value at 15 s and 0.1 s a move, which a 10+0.1 game's clock seldom passes even as
// a fast low setting gains on the increments. (Not the same budget, and not one in proportion
// to the time: docs/limit-strength.md has the games.)
constexpr double CALIBRATION_BUDGET_MS = 384;

bool limited() { return options.limitStrength && options.elo < ELO_FULL; }

// The usual choice gives away no more than this many temperatures. A slip, the move of a
// player who overlooked something, gives away up to three pawns: a free queen is still taken
// and a mate in one still played at every setting.
constexpr double MAX_LOSS_TEMPERATURES = 2.5;
constexpr int SLIP_MAX_LOSS = 2 * 300;  // half centipawns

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

// The anchor at or below `elo` and the fraction of the way from it to the next one.
std::pair<const Anchor*, double> bracket(int32_t elo) {
    elo = std::clamp(elo, Anchors[0].elo, ELO_FULL);
    const Anchor* hi = std::find_if(std::begin(Anchors), std::end(Anchors), [&](const Anchor& a) { return a.elo >= elo; });
    if (hi == std::begin(Anchors)) return {hi, 0.0};
    return {hi - 1, double(elo - hi[-1].elo) / double(hi->elo - hi[-1].elo)};
}

double geometric(int32_t elo, double Anchor::*field) {
    const auto [lo, t] = bracket(elo);
    return t == 0 ? lo->*field : std::exp(std::log(lo->*field) * (1 - t) + std::log(lo[1].*field) * t);
}

double linear(int32_t elo, double Anchor::*field) {
    const auto [lo, t] = bracket(elo);
    return t == 0 ? lo->*field : lo->*field * (1 - t) + lo[1].*field * t;
}

// One of the other lines at most SLIP_MAX_LOSS worse and not mated, at random; -1 if none.
int slip(int count) {
    int pool[MULTIPV_MAX], n = 0;
    for (int i = 1; i < count; ++i)
        if (candidates[i].score > -MATE_BOUND && candidates[0].score - candidates[i].score <= SLIP_MAX_LOSS) pool[n++] = i;
    return n == 0 ? -1 : pool[next_random() % uint64_t(n)];
}

// A move x worse than the best is chosen e^(x/T) times less often, none past the limit.
int drift(int count) {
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
    return weight[chosen] == 0 ? 0 : chosen;
}

}  // namespace

int32_t strength_lines(int32_t multiPV) {
    return limited() ? std::max(multiPV, int32_t(std::lround(geometric(options.elo, &Anchor::lines)))) : multiPV;
}

uint64_t strength_budget(int32_t elo) {
    return uint64_t(geometric(elo, &Anchor::nodes) * std::max(1.0, std::sqrt(budget_low / CALIBRATION_BUDGET_MS)));
}

double strength_temperature(int32_t elo) { return geometric(elo, &Anchor::temperature); }

double strength_slip(int32_t elo) { return linear(elo, &Anchor::slip); }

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
    const int slipped = uniform() < strength_slip(options.elo) ? slip(count) : -1;
    const int chosen = slipped >= 0 ? slipped : drift(count);
    if (candidates[chosen].move == 0) return;
    best = candidates[chosen].move;
    ponder = candidates[chosen].reply;
}

void strength_seed(uint64_t seed) { random_state = seed; }
