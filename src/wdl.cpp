#include "wdl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "score.h"
#include "state.h"

namespace {

// The odds of a win are 1 / (1 + exp(-(cp - a) / b)), those of a loss the same for -cp, with
// a and b cubic in m = material / 58 (material clamped to 17..78). Fitted by
// tools/fit_wdl.py on docs/wdl_data.txt.
constexpr double A[4] = {144.630, 105.684, -540.835, 366.912};
constexpr double B[4] = {159.539, -161.705, -0.160, 93.709};

double cubic(const double (&c)[4], double m) { return ((c[0] * m + c[1]) * m + c[2]) * m + c[3]; }

double win_odds(double cp, double a, double b) { return 1 / (1 + std::exp(-(cp - a) / b)); }

}  // namespace

int wdl_material(const Position& pos) {
    auto count = [&](int t) { return std::popcount(pos.pieceBB[t]); };
    return count(PAWN) + 3 * (count(KNIGHT) + count(BISHOP)) + 5 * count(ROOK) + 9 * count(QUEEN);
}

Wdl wdl_of(int score, int material) {
    if (score >= MATE_BOUND) return {1000, 0, 0};
    if (score <= -MATE_BOUND) return {0, 0, 1000};
    const double m = std::clamp(material, 17, 78) / 58.0;
    const double a = cubic(A, m), b = std::max(cubic(B, m), 1.0), cp = score / 2;
    const int win = int(std::lround(1000 * win_odds(cp, a, b)));
    const int loss = int(std::lround(1000 * win_odds(-cp, a, b)));
    // With a below 0 the two could overlap; the draw share never goes negative.
    const int draw = std::max(1000 - win - loss, 0);
    return {win, draw, 1000 - win - draw};
}

void wdl_text(int score, const Position& pos, char* buffer) {
    buffer[0] = '\0';
    if (!options.showWdl) return;
    const Wdl w = wdl_of(score, wdl_material(pos));
    std::snprintf(buffer, 32, " wdl %d %d %d", w.win, w.draw, w.loss);
}
