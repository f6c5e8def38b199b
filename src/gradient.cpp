// "tune": Adam on the mean logistic error that "logitreg" measures, over every chosen value at
// once, after fitting the error's scale to the samples.
//
// The gradient comes from a trace of the evaluation: for each chosen value, how much every
// sample's value changes when that value moves by TRACE_STEP, measured by the evaluation
// itself (one evaluation of the sample set per value, the only evaluations of the fit). Most
// terms are linear in their parameters, and there the trace is the exact slope, up to the
// rounding of the taper's division (at most 1 / TRACE_STEP). The epochs run on the linear
// model the trace gives, without evaluating; at the end the values are rounded, set, and the
// error is measured again by the evaluation. A second "tune" starts from a fresh trace.
//
// Two parameters are not linear: SafetyCurveParam (the king-danger curve's exponent and
// limit) and PieceValue (the phase of the taper, the blend's material gate and the exchange
// evaluation of the search). Their slopes are numerical ones at the starting values, so one
// run moves them at most NONLINEAR_REACH; the search's use of PieceValue is seen by no sample
// (name the other parameters to leave it alone).
//
// Every sum is formed in an order fixed by the data, whatever the Threads option: a sample's
// value over the chosen values in table order, a slope's gradient over its samples in store
// order, the error over fixed blocks of samples and then block by block. So every line
// printed is the same for any number of threads, except the times.
#include "gradient.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "params.h"
#include "state.h"
#include "tune.h"

namespace {

constexpr int32_t TRACE_STEP = 8;
constexpr double NONLINEAR_REACH = 16;
constexpr int32_t DEFAULT_EPOCHS = 100;
// Adam's settings; the rate is in parameter units per epoch.
constexpr double RATE = 1.0, BETA1 = 0.9, BETA2 = 0.999, EPSILON = 1e-8;
// Samples per partial sum of the error: blocks enough for every thread already on a few
// thousand samples, so that a small sample file shares the sums out as a large one does.
constexpr size_t BLOCK = 256;
// The scale is searched from MIN_SCALE upwards by factors of SCALE_RATIO.
constexpr double MIN_SCALE = 1e-4, MAX_SCALE = 0.05, SCALE_RATIO = 1.1;

struct Slope {
    uint32_t sample;
    float perUnit;  // change of the sample's value per unit of the parameter value
};

struct Value {
    const TuneParam* param;
    uint64_t index;
    int32_t start;
    double reach;  // how far this run may move it
    std::vector<Slope> trace;
    double delta = 0, m = 0, v = 0;  // the move so far and Adam's moments
};

using Clock = std::chrono::steady_clock;

struct Fit {
    std::vector<Value> values;
    std::vector<int16_t> base;  // the samples' values at the start
    std::vector<double> target;  // results as scores, 0 to 1
    std::vector<double> model;   // the samples' values under the current moves
    double scale = 0;
    size_t threads = 1;
    Clock::time_point begun = Clock::now();
    double seconds() const { return std::chrono::duration<double>(Clock::now() - begun).count(); }
};

// Runs part(k) for every k in [0, parts), each on its own thread where one can be started;
// the parts no thread took run on the calling thread. What a part computes must not depend
// on where it runs.
template <class Part>
void run_parts(size_t parts, const Part& part) {
    std::vector<std::thread> helpers;
    size_t k = 1;
    try {
        for (; k < parts; k++) helpers.emplace_back(part, k);
    } catch (const std::exception&) {
    }
    for (size_t rest = k; rest < parts; rest++) part(rest);
    part(0);
    for (std::thread& t : helpers) t.join();
}

// Part k of `parts` equal ranges of [0, count).
size_t range_edge(size_t count, size_t parts, size_t k) { return count * k / parts; }

double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// The mean of |target - sigmoid(scale * value)|, summed block by block.
template <class ValueOf>
double mean_error(const Fit& fit, double scale, const ValueOf& value_of) {
    const size_t n = fit.target.size(), blocks = (n + BLOCK - 1) / BLOCK;
    std::vector<double> sums(blocks);
    run_parts(fit.threads, [&](size_t k) {
        for (size_t b = range_edge(blocks, fit.threads, k); b < range_edge(blocks, fit.threads, k + 1); b++) {
            double sum = 0;
            for (size_t i = b * BLOCK; i < std::min(n, (b + 1) * BLOCK); i++)
                sum += std::fabs(fit.target[i] - sigmoid(scale * value_of(i)));
            sums[b] = sum;
        }
    });
    double sum = 0;
    for (double s : sums) sum += s;
    return sum / double(n);
}

double base_error(const Fit& fit, double scale) {
    return mean_error(fit, scale, [&](size_t i) { return double(fit.base[i]); });
}

// The scale with the least error on the starting values: the best of a geometric scan,
// refined by golden sections between its neighbours, and rounded to what "%f" prints, so
// that "logitreg <scale>" gives the same figures.
double fit_scale(const Fit& fit) {
    double best = MIN_SCALE, bestError = base_error(fit, best);
    for (double s = MIN_SCALE * SCALE_RATIO; s <= MAX_SCALE; s *= SCALE_RATIO) {
        const double e = base_error(fit, s);
        if (e < bestError) best = s, bestError = e;
    }
    const double phi = (std::sqrt(5.0) - 1) / 2;
    double lo = best / SCALE_RATIO, hi = best * SCALE_RATIO;
    for (int i = 0; i < 40; i++) {
        const double a = hi - phi * (hi - lo), b = lo + phi * (hi - lo);
        if (base_error(fit, a) < base_error(fit, b)) hi = b;
        else lo = a;
    }
    return std::max(1e-6, std::round((lo + hi) / 2 * 1e6) / 1e6);
}

bool is_nonlinear(const TuneParam& p) {
    return p.values == SafetyCurveParam || p.values == PieceValue;
}

// Each value's slopes, from one evaluation of the samples with the value moved by TRACE_STEP.
// A value that cannot move that far inside int32 gets none and is left where it is.
void trace_values(Fit& fit) {
    size_t slopes = 0;
    for (size_t j = 0; j < fit.values.size(); j++) {
        Value& value = fit.values[j];
        int32_t& stored = value.param->values[value.index];
        if (int64_t(stored) + TRACE_STEP <= INT32_MAX) {
            stored += TRACE_STEP;
            const std::vector<int16_t> moved = sample_values();
            stored = value.start;
            for (size_t i = 0; i < moved.size(); i++)
                if (moved[i] != fit.base[i])
                    value.trace.push_back({uint32_t(i), float(moved[i] - fit.base[i]) / TRACE_STEP});
        }
        slopes += value.trace.size();
        if (j + 1 == fit.values.size() || fit.values[j + 1].param != value.param) {
            printf("tune trace %s slopes %zu time %.1f\n", value.param->name, slopes, fit.seconds());
            std::fflush(stdout);
            slopes = 0;
        }
    }
}

// The model's value of every sample under the current moves.
void update_model(Fit& fit) {
    const size_t n = fit.base.size();
    run_parts(fit.threads, [&](size_t k) {
        const uint32_t from = uint32_t(range_edge(n, fit.threads, k)), to = uint32_t(range_edge(n, fit.threads, k + 1));
        for (uint32_t i = from; i < to; i++) fit.model[i] = fit.base[i];
        for (const Value& value : fit.values) {
            if (value.delta == 0) continue;
            auto it = std::lower_bound(value.trace.begin(), value.trace.end(), from,
                                       [](const Slope& s, uint32_t i) { return s.sample < i; });
            for (; it != value.trace.end() && it->sample < to; ++it) fit.model[it->sample] += it->perUnit * value.delta;
        }
    });
}

// One epoch: the model's error (returned), its gradient over every value, and Adam's step.
double epoch(Fit& fit, int32_t t) {
    update_model(fit);
    const size_t n = fit.base.size();
    const double error = mean_error(fit, fit.scale, [&](size_t i) { return fit.model[i]; });
    // The error's derivative by each sample's value (kept in `model`, which is read no more).
    std::vector<double>& slope = fit.model;
    run_parts(fit.threads, [&](size_t k) {
        for (size_t i = range_edge(n, fit.threads, k); i < range_edge(n, fit.threads, k + 1); i++) {
            const double s = sigmoid(fit.scale * slope[i]), miss = fit.target[i] - s;
            slope[i] = miss == 0 ? 0 : (miss > 0 ? -1 : 1) * fit.scale * s * (1 - s);
        }
    });
    const size_t count = fit.values.size();
    const double c1 = 1 - std::pow(BETA1, t), c2 = 1 - std::pow(BETA2, t);
    run_parts(fit.threads, [&](size_t k) {
        for (size_t j = range_edge(count, fit.threads, k); j < range_edge(count, fit.threads, k + 1); j++) {
            Value& value = fit.values[j];
            double g = 0;
            for (const Slope& s : value.trace) g += slope[s.sample] * s.perUnit;
            g /= double(n);
            value.m = BETA1 * value.m + (1 - BETA1) * g;
            value.v = BETA2 * value.v + (1 - BETA2) * g * g;
            value.delta -= RATE * (value.m / c1) / (std::sqrt(value.v / c2) + EPSILON);
            const double low = std::max(-value.reach, double(INT32_MIN) - value.start);
            const double high = std::min(value.reach, double(INT32_MAX) - value.start);
            value.delta = std::clamp(value.delta, low, high);
        }
    });
    return error;
}

// The values of the named parameters (all when none is named), in table order; false after
// naming one that does not exist.
bool choose_values(std::span<const std::string_view> names, std::vector<Value>& out) {
    for (std::string_view name : names)
        if (!find_param(name)) {
            printf("info string no such parameter: %.*s\n", int(name.size()), name.data());
            return false;
        }
    for (const TuneParam& p : TuneParams) {
        if (!names.empty() && std::find(names.begin(), names.end(), std::string_view(p.name)) == names.end())
            continue;
        const double reach = is_nonlinear(p) ? NONLINEAR_REACH : INFINITY;
        for (uint64_t i = 0; i < p.count; i++) out.push_back(Value{&p, i, p.values[i], reach, {}});
    }
    return true;
}

}  // namespace

void cmd_tune(std::span<const std::string_view> args) {
    int32_t epochs = DEFAULT_EPOCHS;
    if (!args.empty() && args[0].find_first_not_of("+-0123456789") == std::string_view::npos) {
        epochs = read_int32(args[0]);
        args = args.subspan(1);
        if (epochs < 1) {
            printf("info string tune needs a positive number of epochs\n");
            return;
        }
    }
    Fit fit;
    fit.threads = std::max<uint64_t>(1, options.threads);
    if (!choose_values(args, fit.values)) return;
    fit.base = sample_values();
    if (fit.base.empty()) {
        printf("info string no samples loaded\n");
        return;
    }
    if (fit.base.size() > UINT32_MAX) {  // a trace holds sample indices in 32 bits
        printf("info string tune takes at most %u samples\n", UINT32_MAX);
        return;
    }
    for (int16_t r : sample_results()) fit.target.push_back(r * 0.5);
    fit.model.resize(fit.base.size());
    fit.scale = fit_scale(fit);
    printf("tune scale %f error %f values %zu samples %zu\n", fit.scale, base_error(fit, fit.scale),
           fit.values.size(), fit.base.size());
    std::fflush(stdout);
    trace_values(fit);
    for (int32_t t = 1; t <= epochs; t++) {
        const double error = epoch(fit, t);
        printf("tune epoch %d error %f time %.1f\n", t, error, fit.seconds());
        std::fflush(stdout);
    }
    for (Value& value : fit.values) value.param->values[value.index] = int32_t(std::lround(value.start + value.delta));
    fit.base = sample_values();
    printf("tune fitted error %f time %.1f\n", base_error(fit, fit.scale), fit.seconds());
}
