// "tune": every chosen value fitted at once to the loaded samples, by steps that follow each
// value's evidence, stopped where the error on held-back samples is least.
//
// The samples are split once: blocks of BLOCK consecutive samples (a game's positions stay
// together), every block whose share of the held-out percentage reaches a whole one held
// back, the rest for training. The logistic curve's scale is fitted to the training samples
// with the starting values, one scale for each quarter of the game phase: a game's result is
// harder to foresee in the opening than in the middlegame, and with one scale a fit would
// shrink the opening's and the endgame's terms to say so.
//
// The gradient comes from a trace of the evaluation: for each chosen value, how much every
// sample's value changes when that value moves by TRACE_STEP, measured by the evaluation
// itself (one evaluation of the sample set per value, the only evaluations of the fit). Most
// terms are linear in their parameters, and there the trace is the exact slope, up to the
// rounding of the taper's division (at most 1 / TRACE_STEP). The fit then runs on the linear
// model the trace gives, without evaluating.
//
// The fit minimises the training samples' mean squared error of the logistic curve plus a
// penalty lambda / 2 * (sum of the squared moves from the starting values). A value's step is
// its gradient divided by its curvature (the sum of its squared slopes, weighed by the curve's
// steepness at each sample: a Newton step on the diagonal), where the curvature is at least
// the values' mean, plus lambda. So a well-measured value takes a Newton step, and one that
// few samples measure (a king on the eighth rank in the opening) moves by its gradient alone,
// in proportion to its evidence, instead of by the huge step its tiny curvature would give.
// The values are not independent: the epoch's steps are scaled down together, by halves from
// twice the last epoch's scale, until the penalised error falls. The epochs stop once the
// held-out error has not reached a new minimum for PATIENCE epochs, and the fit keeps the
// moves of its held-out minimum (none, when no epoch beats the start). Lambda is PENALTIES[k]
// times the values' mean curvature: each is fitted, and the one whose held-out minimum is
// lowest is kept. The scales, the errors printed and the stopping all use the squared error
// the steps lower: the absolute error that "logitreg" prints has a far steeper best scale,
// and steps on the squared error at that scale would shrink the evaluation.
//
// Two parameters are not linear: SafetyCurveParam (the king-danger curve's exponent and
// limit) and PieceValue (the phase of the taper, the blend's material gate and the exchange
// evaluation of the search). Their slopes are numerical ones at the starting values, so one
// run moves them at most NONLINEAR_REACH. No sample sees the search's exchange values, so
// PieceValue is left out unless it is named.
//
// Every sum is formed in an order fixed by the data, whatever the Threads option: a sample's
// value over the chosen values in table order, a value's gradient over its samples in store
// order, the errors over fixed blocks of samples and then block by block. So every line
// printed is the same for any number of threads, except the times.
#include "gradient.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
constexpr int32_t DEFAULT_EPOCHS = 1000;
constexpr int32_t PATIENCE = 10;  // epochs past the held-out minimum before a fit stops
constexpr int32_t DEFAULT_HOLDOUT = 10;  // percent
constexpr int32_t MAX_HOLDOUT = 90;
// Lambda, in units of the values' mean curvature, each tried unless "penalty" names one.
constexpr double PENALTIES[] = {0, 0.01, 0.1, 1};
// The step's scale: its first try is twice the last one that lowered the error, at most 1.
constexpr double MIN_STEP_SCALE = 1.0 / (1 << 20);
// Samples per partial sum of the errors and per unit of the split into training and held-out.
constexpr size_t BLOCK = 64;
// The scale is searched from MIN_SCALE upwards by factors of SCALE_RATIO.
constexpr double MIN_SCALE = 1e-4, MAX_SCALE = 0.05, SCALE_RATIO = 1.1;
// The scale is fitted apart for samples of each quarter of the game phase (0 to 24).
constexpr int PHASE_BUCKETS = 4;  // "tune scales" prints four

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
    double curvature = 0;
    double use = 0;  // the sum of its slopes' sizes over the training samples
    double delta = 0, step = 0;  // the move so far and this epoch's direction
};

using Clock = std::chrono::steady_clock;

struct Fit {
    std::vector<Value> values;
    // Groups of values whose use-weighted mean step is kept at 0: see level_groups.
    std::vector<std::vector<size_t>> levels;
    std::vector<int16_t> base;   // the samples' values at the start
    std::vector<double> target;  // results as scores, 0 to 1
    std::vector<uint8_t> heldBlock;
    size_t training = 0, heldOut = 0;  // samples of each kind
    std::vector<double> model;  // the samples' values under the current moves
    std::vector<double> along;  // their change along this epoch's direction
    std::vector<uint8_t> bucket;  // each sample's phase bucket
    double scales[PHASE_BUCKETS] = {};
    double unit = 0;  // the values' mean curvature: lambda's unit, and the least curvature a step assumes
    size_t threads = 1;
    Clock::time_point begun = Clock::now();
    double seconds() const { return std::chrono::duration<double>(Clock::now() - begun).count(); }
    bool held(size_t sample) const { return heldBlock[sample / BLOCK] != 0; }
    double scale(size_t sample) const { return scales[bucket[sample]]; }
};

struct Errors {
    double training = 0, heldOut = 0;
};

// Where a penalty's fit ended up: its held-out minimum and the moves that reached it.
struct Outcome {
    double factor = 0;
    int32_t epoch = 0;
    Errors errors;
    std::vector<double> deltas;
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

// The means of term(i) over the training and over the held-out samples, summed block by block.
template <class Term>
Errors block_means(const Fit& fit, const Term& term) {
    const size_t n = fit.target.size(), blocks = fit.heldBlock.size();
    std::vector<double> sums(blocks);
    run_parts(fit.threads, [&](size_t k) {
        for (size_t b = range_edge(blocks, fit.threads, k); b < range_edge(blocks, fit.threads, k + 1); b++) {
            double sum = 0;
            for (size_t i = b * BLOCK; i < std::min(n, (b + 1) * BLOCK); i++) sum += term(i);
            sums[b] = sum;
        }
    });
    Errors e;
    for (size_t b = 0; b < blocks; b++) (fit.heldBlock[b] ? e.heldOut : e.training) += sums[b];
    e.training /= double(std::max<size_t>(fit.training, 1));
    e.heldOut /= double(std::max<size_t>(fit.heldOut, 1));
    return e;
}

double squared(double x) { return x * x; }

// The mean of (target - sigmoid(scale * value))^2 of each kind of sample.
template <class ValueOf>
Errors mean_errors(const Fit& fit, const ValueOf& value_of) {
    return block_means(fit, [&](size_t i) { return squared(fit.target[i] - sigmoid(fit.scale(i) * value_of(i))); });
}

Errors base_errors(const Fit& fit) {
    return mean_errors(fit, [&](size_t i) { return double(fit.base[i]); });
}

// The scale with the least training error on the starting values: the best of a geometric
// scan, refined by golden sections between its neighbours, and rounded to what "%f" prints.
double fit_scale(const Fit& fit, int bucket) {
    auto error = [&](double s) {
        return block_means(fit, [&](size_t i) {
            return fit.bucket[i] != bucket ? 0 : squared(fit.target[i] - sigmoid(s * fit.base[i]));
        }).training;
    };
    double best = MIN_SCALE, bestError = error(best);
    for (double s = MIN_SCALE * SCALE_RATIO; s <= MAX_SCALE; s *= SCALE_RATIO) {
        const double e = error(s);
        if (e < bestError) best = s, bestError = e;
    }
    const double phi = (std::sqrt(5.0) - 1) / 2;
    double lo = best / SCALE_RATIO, hi = best * SCALE_RATIO;
    for (int i = 0; i < 40; i++) {
        const double a = hi - phi * (hi - lo), b = lo + phi * (hi - lo);
        if (error(a) < error(b)) hi = b;
        else lo = a;
    }
    return std::max(1e-6, std::round((lo + hi) / 2 * 1e6) / 1e6);
}

// Every BLOCK samples form a block; the held-out ones are spread evenly, a share `percent`.
void split_samples(Fit& fit, int32_t percent) {
    const size_t n = fit.base.size(), blocks = (n + BLOCK - 1) / BLOCK;
    fit.heldBlock.assign(blocks, 0);
    for (size_t b = 0; b < blocks; b++) {
        fit.heldBlock[b] = (b + 1) * size_t(percent) / 100 > b * size_t(percent) / 100;
        const size_t size = std::min(n, (b + 1) * BLOCK) - b * BLOCK;
        (fit.heldBlock[b] ? fit.heldOut : fit.training) += size;
    }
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

// out[i] = first(i) + the sum over the values of slope * amount(value), for every sample.
template <class First, class Amount>
void project(Fit& fit, std::vector<double>& out, const First& first, const Amount& amount) {
    const size_t n = fit.base.size();
    run_parts(fit.threads, [&](size_t k) {
        const uint32_t from = uint32_t(range_edge(n, fit.threads, k)), to = uint32_t(range_edge(n, fit.threads, k + 1));
        for (uint32_t i = from; i < to; i++) out[i] = first(i);
        for (const Value& value : fit.values) {
            const double a = amount(value);
            if (a == 0) continue;
            auto it = std::lower_bound(value.trace.begin(), value.trace.end(), from,
                                       [](const Slope& s, uint32_t i) { return s.sample < i; });
            for (; it != value.trace.end() && it->sample < to; ++it) out[it->sample] += it->perUnit * a;
        }
    });
}

void update_model(Fit& fit) {
    project(fit, fit.model, [&](size_t i) { return double(fit.base[i]); }, [](const Value& v) { return v.delta; });
}

// Each value's sum of its squared slopes over the training samples, each weighed by the
// squared error's second derivative (Gauss-Newton) at the starting values.
void measure_curvature(Fit& fit) {
    std::vector<double> weight(fit.base.size());
    for (size_t i = 0; i < weight.size(); i++) {
        const double s = sigmoid(fit.scale(i) * fit.base[i]), steep = fit.scale(i) * s * (1 - s);
        weight[i] = fit.held(i) ? 0 : 2 * steep * steep;
    }
    const size_t count = fit.values.size();
    run_parts(fit.threads, [&](size_t k) {
        for (size_t j = range_edge(count, fit.threads, k); j < range_edge(count, fit.threads, k + 1); j++) {
            Value& value = fit.values[j];
            double c = 0;
            for (const Slope& s : value.trace) c += weight[s.sample] * double(s.perUnit) * s.perUnit;
            value.curvature = c / double(fit.training);
        }
    });
}

// The training samples' mean squared error plus the penalty, with the moves taken `scale`
// of the way along this epoch's direction.
double penalised(const Fit& fit, double lambda, double scale) {
    const double error = block_means(fit, [&](size_t i) {
        return squared(fit.target[i] - sigmoid(fit.scale(i) * (fit.model[i] + scale * fit.along[i])));
    }).training;
    double distance = 0;
    for (const Value& value : fit.values) distance += squared(value.delta + scale * value.step);
    return error + lambda / 2 * distance;
}

// What a piece is worth in the evaluation is the sum of its PieceValue, its piece-square
// seeds and its mobility value, and only the first is also the search's exchange value. Moving
// a table's seeds together reprices the piece in the evaluation alone, and fits to game
// results do that (rooks cheaper in the opening by 30 to 60 cp through their seeds, or
// through their mobility when the seeds were held). With "keep-worth" each group below keeps
// its mean step 0, weighed by how often the samples use each value: the fit reshapes where a
// piece stands best and what its moves are worth, not what it is worth. That suits a start
// whose worth is right (the built-in values), not one whose tables are off as a whole. A
// group is one phase of: the file seeds, or the rank seeds, of knights, rooks and queens (a
// square takes one of each); the seeds of bishops, or of pawns; one mobility table. Kings
// have no worth to move (the same for both sides).
void level_groups(Fit& fit) {
    struct Span {
        const int32_t* values;
        uint64_t from, to;  // pairs of values, opening and endgame
    };
    const Span spans[] = {{KnightPstSeed, 0, 4},   {KnightPstSeed, 4, 12},  {RookPstSeed, 0, 4},
                          {RookPstSeed, 4, 12},    {QueenPstSeed, 0, 4},    {QueenPstSeed, 4, 12},
                          {BishopPstSeed, 0, 32},  {PawnPstSeed, 0, 24},    {Mobility[0], 0, 9},
                          {Mobility[1], 0, 14}, {Mobility[2], 0, 15},   {Mobility[3], 0, 14},
                          {Mobility[4], 0, 15}};
    for (const Span& s : spans)
        for (uint64_t phase : {0, 1}) {
            std::vector<size_t> group;
            for (size_t j = 0; j < fit.values.size(); j++) {
                const Value& v = fit.values[j];
                if (v.param->values == s.values && v.index % 2 == phase && v.index / 2 >= s.from && v.index / 2 < s.to)
                    group.push_back(j);
            }
            if (group.size() > 1) fit.levels.push_back(group);
        }
    for (Value& v : fit.values)
        for (const Slope& s : v.trace)
            if (!fit.held(s.sample)) v.use += std::fabs(s.perUnit);
}

void keep_levels(Fit& fit) {
    for (const std::vector<size_t>& group : fit.levels) {
        double moved = 0, use = 0;
        for (size_t j : group) moved += fit.values[j].use * fit.values[j].step, use += fit.values[j].use;
        if (use == 0) continue;
        for (size_t j : group) fit.values[j].step -= moved / use;
    }
}

// Each value's Newton step on the diagonal of the penalised training error.
void choose_steps(Fit& fit, double lambda) {
    std::vector<double> slope(fit.base.size());  // the squared error's derivative by each sample's value
    for (size_t i = 0; i < slope.size(); i++) {
        const double s = sigmoid(fit.scale(i) * fit.model[i]);
        slope[i] = fit.held(i) ? 0 : -2 * (fit.target[i] - s) * fit.scale(i) * s * (1 - s);
    }
    const size_t count = fit.values.size();
    run_parts(fit.threads, [&](size_t k) {
        for (size_t j = range_edge(count, fit.threads, k); j < range_edge(count, fit.threads, k + 1); j++) {
            Value& value = fit.values[j];
            double g = 0;
            for (const Slope& s : value.trace) g += slope[s.sample] * s.perUnit;
            g = g / double(fit.training) + lambda * value.delta;
            const double c = std::max(fit.unit, value.curvature) + lambda;
            value.step = c > 0 ? -g / c : 0;
        }
    });
    keep_levels(fit);
    project(fit, fit.along, [](size_t) { return 0.0; }, [](const Value& v) { return v.step; });
}

// One epoch: a step along the values' directions, scaled down by halves from `scale` until
// the penalised error falls. False when no step lowers it.
bool epoch(Fit& fit, double lambda, double& scale) {
    choose_steps(fit, lambda);
    const double now = penalised(fit, lambda, 0);
    scale = std::min(1.0, 2 * scale);
    while (penalised(fit, lambda, scale) >= now) {
        scale /= 2;
        if (scale < MIN_STEP_SCALE) return false;
    }
    for (Value& value : fit.values) {
        const double low = std::max(-value.reach, double(INT32_MIN) - value.start);
        const double high = std::min(value.reach, double(INT32_MAX) - value.start);
        value.delta = std::clamp(value.delta + scale * value.step, low, high);
    }
    return true;
}

Errors model_errors(const Fit& fit) {
    return mean_errors(fit, [&](size_t i) { return fit.model[i]; });
}

// The epochs of one penalty, from the starting values, until the held-out error stops falling.
Outcome fit_penalty(Fit& fit, double factor, double lambda, int32_t epochs) {
    for (Value& value : fit.values) value.delta = 0;
    update_model(fit);
    Outcome best{factor, 0, model_errors(fit), std::vector<double>(fit.values.size(), 0)};
    double scale = 1;
    for (int32_t t = 1; t <= epochs && t - best.epoch <= PATIENCE; t++) {
        if (!epoch(fit, lambda, scale)) break;
        update_model(fit);
        const Errors e = model_errors(fit);
        printf("tune penalty %g epoch %d training-error %f held-out-error %f time %.1f\n", factor, t, e.training,
               e.heldOut, fit.seconds());
        std::fflush(stdout);
        if (fit.heldOut == 0 || e.heldOut < best.errors.heldOut) {
            best.epoch = t;
            best.errors = e;
            for (size_t j = 0; j < fit.values.size(); j++) best.deltas[j] = fit.values[j].delta;
        }
    }
    printf("tune penalty %g best epoch %d training-error %f held-out-error %f\n", factor, best.epoch,
           best.errors.training, best.errors.heldOut);
    return best;
}

// The values of the named parameters (all but PieceValue when none is named), in table
// order; false after naming one that does not exist.
bool choose_values(std::span<const std::string_view> names, std::vector<Value>& out) {
    for (std::string_view name : names)
        if (!find_param(name)) {
            printf("info string no such parameter: %.*s\n", int(name.size()), name.data());
            return false;
        }
    for (const TuneParam& p : TuneParams) {
        const bool named = std::find(names.begin(), names.end(), std::string_view(p.name)) != names.end();
        if (names.empty() ? p.values == PieceValue : !named) continue;
        const double reach = is_nonlinear(p) ? NONLINEAR_REACH : INFINITY;
        for (uint64_t i = 0; i < p.count; i++) out.push_back(Value{&p, i, p.values[i], reach, {}});
    }
    return true;
}

struct Request {
    int32_t epochs = DEFAULT_EPOCHS;
    int32_t holdout = DEFAULT_HOLDOUT;
    double penalty = -1;  // every one of PENALTIES when negative
    bool keepWorth = false;
    std::vector<std::string_view> names;
};

bool is_integer(std::string_view word) {
    return !word.empty() && word.find_first_not_of("+-0123456789") == std::string_view::npos;
}

// A plain decimal number of at most 31 characters, or false.
bool read_decimal(std::string_view word, double& out) {
    if (word.empty() || word.size() > 31 || word.find_first_not_of("+-.0123456789eE") != std::string_view::npos)
        return false;
    const std::string text(word);
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

// "tune [epochs] [holdout <percent>] [penalty <factor>] [keep-worth] [name...]"; false after one line
// that says what cannot be used.
bool read_request(std::span<const std::string_view> args, Request& r) {
    size_t at = 0;
    if (at < args.size() && is_integer(args[at])) {
        r.epochs = read_int32(args[at++]);
        if (r.epochs < 1) {
            printf("info string tune needs a positive number of epochs\n");
            return false;
        }
    }
    for (; at < args.size(); at++) {
        const bool last = at + 1 == args.size();
        if (args[at] == "holdout") {
            if (last || !is_integer(args[at + 1]) || (r.holdout = read_int32(args[at + 1])) < 0 || r.holdout > MAX_HOLDOUT) {
                printf("info string tune needs a held-out percentage from 0 to %d\n", MAX_HOLDOUT);
                return false;
            }
            at++;
        } else if (args[at] == "penalty") {
            if (last || !read_decimal(args[at + 1], r.penalty) || r.penalty < 0) {
                printf("info string tune needs a penalty that is a number, 0 or more\n");
                return false;
            }
            at++;
        } else if (args[at] == "keep-worth") {
            r.keepWorth = true;
        } else {
            r.names.push_back(args[at]);
        }
    }
    return true;
}

double mean_curvature(const Fit& fit) {
    double sum = 0;
    size_t measured = 0;
    for (const Value& value : fit.values)
        if (value.curvature > 0) sum += value.curvature, measured++;
    return measured == 0 ? 0 : sum / double(measured);
}

// The scale of each phase bucket, fitted to its training samples.
void fit_scales(Fit& fit) {
    const std::vector<uint8_t> phases = sample_phases();
    fit.bucket.resize(phases.size());
    for (size_t i = 0; i < phases.size(); i++) fit.bucket[i] = uint8_t(phases[i] * PHASE_BUCKETS / 25);
    for (int b = 0; b < PHASE_BUCKETS; b++) fit.scales[b] = fit_scale(fit, b);
}

// The samples' values, results, split and scales; false after a line saying why not.
bool prepare(Fit& fit, int32_t holdout) {
    fit.base = sample_values();
    if (fit.base.empty()) {
        printf("info string no samples loaded\n");
        return false;
    }
    if (fit.base.size() > UINT32_MAX) {  // a trace holds sample indices in 32 bits
        printf("info string tune takes at most %u samples\n", UINT32_MAX);
        return false;
    }
    split_samples(fit, holdout);
    if (fit.training == 0) {
        printf("info string tune needs more samples than it holds back\n");
        return false;
    }
    for (int16_t r : sample_results()) fit.target.push_back(r * 0.5);
    fit.model.resize(fit.base.size());
    fit.along.resize(fit.base.size());
    fit_scales(fit);
    return true;
}

}  // namespace

void cmd_tune(std::span<const std::string_view> args) {
    Request request;
    if (!read_request(args, request)) return;
    Fit fit;
    fit.threads = std::max<uint64_t>(1, options.threads);
    if (!choose_values(request.names, fit.values) || !prepare(fit, request.holdout)) return;
    if (request.names.empty())
        printf("info string tune leaves out PieceValue: no sample sees the search's exchange values; name it to fit it\n");
    const Errors start = base_errors(fit);
    printf("tune scales %f,%f,%f,%f values %zu training %zu held-out %zu training-error %f held-out-error %f\n",
           fit.scales[0], fit.scales[1], fit.scales[2], fit.scales[3], fit.values.size(), fit.training, fit.heldOut,
           start.training, start.heldOut);
    std::fflush(stdout);
    trace_values(fit);
    measure_curvature(fit);
    if (request.keepWorth) level_groups(fit);
    fit.unit = mean_curvature(fit);
    std::vector<double> factors(std::begin(PENALTIES), std::end(PENALTIES));
    if (request.penalty >= 0 || fit.heldOut == 0) factors = {std::max(0.0, request.penalty)};
    Outcome chosen;
    for (size_t k = 0; k < factors.size(); k++) {
        Outcome o = fit_penalty(fit, factors[k], factors[k] * fit.unit, request.epochs);
        if (k == 0 || o.errors.heldOut < chosen.errors.heldOut) chosen = std::move(o);
    }
    for (size_t j = 0; j < fit.values.size(); j++) {
        Value& value = fit.values[j];
        value.param->values[value.index] = int32_t(std::lround(value.start + chosen.deltas[j]));
    }
    fit.base = sample_values();
    const Errors fitted = base_errors(fit);
    printf("tune fitted penalty %g epoch %d training-error %f held-out-error %f time %.1f\n", chosen.factor,
           chosen.epoch, fitted.training, fitted.heldOut, fit.seconds());
}
