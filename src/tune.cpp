// Tuning: a store of labelled positions, parameter access by name, the linear and logistic
// regressions of the evaluation against the samples, and a step-1 coordinate search.
//
// How unusable input is treated (each case prints at most one "info string" line):
// - "load" of a file that cannot be opened: "info string cannot open <path>"; one that cannot
//   be read (a directory, say): "info string cannot read <path>". The store is kept.
// - "load" while samples are held: the new file REPLACES them. The file is read into a fresh
//   store which is swapped in only once reading is done, so the old one is released and the
//   reported count is the number of samples held.
// - A line is skipped (never stored, never evaluated) when it lacks the second or third field,
//   when its FEN is longer than 91 characters, when the FEN is not a playable position, or when
//   the line is longer than 127 characters with its newline (skipped whole, so its tail never
//   turns into a second sample). After the "loaded" line one "info string skipped N lines ..."
//   is printed when any line was skipped.
// - A stored evaluation (2 x cp) or result outside int16 is clamped, not wrapped; so is the
//   evaluation + tempo of a sample when extreme parameter values push it out of range.
// - "linereg", "logitreg" and "fit" with no samples: "info string no samples loaded", nothing
//   is evaluated and no tables are rebuilt. "linereg" with all stored evaluations equal says so
//   instead of printing a slope that is not a number.
// - "logitreg" with a scale that is not a finite number (such as 1e999) is refused.
// - "get", "set" or "fit" without their arguments: one "info string" line naming what is
//   missing, nothing changes. "set" with fewer values than the parameter has keeps the values
//   not given; extra values are ignored. A "fit" trial that would leave the int32 range is
//   not tried.
#include "tune.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eval.h"
#include "params.h"
#include "position.h"
#include "search.h"
#include "uci.h"
#include "workers.h"

namespace {

struct Sample {
    char fen[92];
    int16_t eval;    // internal units: twice the centipawns of the file
    int16_t result;  // half-points for the side to move: 0 loss, 1 draw, 2 win
};
static_assert(sizeof(Sample) == 96);

constexpr double DEFAULT_SCALE = 0.00515;
constexpr size_t LINE_BUFFER = 128;  // a line holds at most 127 characters with its newline
constexpr size_t MAX_FEN = sizeof(Sample::fen) - 1;

std::vector<Sample> samples;

int16_t clamp_int16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Splits at commas and line feeds; consecutive separators make no empty field.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of(",\n", i);
        if (end == std::string_view::npos) end = text.size();
        if (end > i) fields.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return fields;
}

// A sample from one line (without its line feed), or false when the line is not one.
bool parse_sample(std::string_view line, Sample& out) {
    auto fields = split_fields(line);
    if (fields.size() < 3 || fields[0].size() > MAX_FEN) return false;
    std::memcpy(out.fen, fields[0].data(), fields[0].size());
    out.fen[fields[0].size()] = '\0';
    // Embedded NUL bytes would make the stored text differ from the checked one.
    if (std::strlen(out.fen) != fields[0].size()) return false;
    Position pos;
    std::string error;
    if (!position_read_fen(pos, out.fen, error)) return false;
    out.eval = clamp_int16(2 * std::clamp<int64_t>(read_int64(fields[1]), INT16_MIN, INT16_MAX));
    out.result = clamp_int16(read_int64(fields[2]));
    return true;
}

// Calls take(line) for every line of the file that fits the line buffer and counts the
// lines that do not in `overlong`. The last line may lack its line feed.
template <class Take>
void read_lines(FILE* file, size_t& overlong, Take take) {
    std::string line;
    bool tooLong = false;
    char block[1 << 16];
    auto finish = [&] {
        if (tooLong) overlong++;
        else take(std::string_view(line));
        line.clear();
        tooLong = false;
    };
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        std::string_view rest(block, n);
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            std::string_view part = rest.substr(0, nl);
            if (!tooLong) {
                line.append(part);
                // The newline takes one byte of the buffer and the terminator another.
                if (line.size() > LINE_BUFFER - 2) tooLong = true;
            }
            if (nl == std::string_view::npos) break;
            finish();
            rest.remove_prefix(nl + 1);
        }
    }
    // A last line without its line feed has one more byte of room.
    if (tooLong && line.size() == LINE_BUFFER - 1) tooLong = false;
    if (tooLong || !line.empty()) finish();
}

void cmd_load(std::span<const std::string_view> args) {
    if (args.empty()) {
        printf("info string load needs a file name\n");
        return;
    }
    std::string path(args[0]);
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        printf("info string cannot open %s\n", path.c_str());
        return;
    }
    std::vector<Sample> store;
    store.reserve(1024);
    size_t skipped = 0;
    read_lines(file, skipped, [&](std::string_view line) {
        Sample s;
        if (parse_sample(line, s)) store.push_back(s);
        else skipped++;
    });
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        printf("info string cannot read %s\n", path.c_str());
        return;
    }
    samples.swap(store);
    printf("loaded %zu samples from '%s'\n", samples.size(), path.c_str());
    if (skipped > 0)
        printf("info string skipped %zu lines that are not samples (a missing field, a line over "
               "127 characters, a FEN over 91 characters or not a position)\n", skipped);
}

void cmd_free() {
    std::vector<Sample>().swap(samples);
}

void cmd_list() {
    for (const TuneParam& p : TuneParams) printf("%s\n", p.name);
}

void print_values(const TuneParam& p) {
    for (uint64_t i = 0; i < p.count; i++) printf("%d,", p.values[i]);
    printf("\n");
}

void cmd_get(std::span<const std::string_view> args) {
    if (args.empty()) {
        printf("info string get needs a parameter name\n");
        return;
    }
    if (const TuneParam* p = find_param(args[0])) print_values(*p);
}

void cmd_set(std::span<const std::string_view> args) {
    if (args.size() < 2) {
        printf("info string set needs a parameter name and a list of values\n");
        return;
    }
    TuneParam* p = find_param(args[0]);
    if (!p) return;
    auto fields = split_fields(args[1]);
    size_t n = std::min<size_t>(fields.size(), p->count);
    for (size_t i = 0; i < n; i++) p->values[i] = read_int32(fields[i]);
}

bool have_samples() {
    if (!samples.empty()) return true;
    printf("info string no samples loaded\n");
    return false;
}

// The engine's view of every sample, from tables rebuilt for the current parameters.
std::vector<int16_t> evaluate_samples() {
    workers_clear();
    init_reduction();
    init_piece_square();
    init_eval_tables();
    std::vector<int16_t> evals(samples.size());
    Position pos;
    for (size_t i = 0; i < samples.size(); i++) {
        position_from_fen(pos, samples[i].fen);
        evals[i] = clamp_int16(int64_t(evaluate(workers[0], pos)) + TEMPO);
    }
    return evals;
}

// Needs samples and a worker record.
double logistic_error(double scale) {
    auto evals = evaluate_samples();
    double sum = 0;
    for (size_t i = 0; i < samples.size(); i++)
        sum += std::fabs(samples[i].result * 0.5 - 1 / (1 + std::exp(-scale * evals[i])));
    double m = sum / double(samples.size());
    printf("sample.results[] = 1 / (1 + exp(-%f * evals[])) + err;\tmean(|err|)=%f\n", scale, m);
    std::fflush(stdout);  // "fit" runs long: let a reader follow it
    return m;
}

bool ready_to_evaluate() {
    if (!have_samples()) return false;
    if (worker_count == 0) {
        printf("info string no worker record to evaluate with\n");
        return false;
    }
    return true;
}

void cmd_linereg() {
    if (!ready_to_evaluate()) return;
    auto evals = evaluate_samples();
    const size_t n = samples.size();
    int64_t sumX = 0, sumY = 0;
    for (size_t i = 0; i < n; i++) sumX += samples[i].eval, sumY += evals[i];
    double meanX = double(sumX) / double(n), meanY = double(sumY) / double(n);
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; i++) {
        double dx = samples[i].eval - meanX;
        sxx += dx * dx;
        sxy += dx * (evals[i] - meanY);
    }
    if (sxx == 0) {
        printf("info string linereg needs stored evaluations that are not all equal\n");
        return;
    }
    double c = sxy / sxx, a = meanY - c * meanX;
    double res = 0;
    for (size_t i = 0; i < n; i++) res += std::fabs(c * samples[i].eval + a - evals[i]);
    printf("evals[] = %f + %f * samples[].eval + err;\tmean(|err|) = %f\n", a, c, res / double(n));
}

// Leading blanks, then the longest decimal number with optional fraction and exponent;
// 0 when there is none. Returns false for a number too large for a double.
bool read_scale(std::string_view text, double& scale) {
    std::string s(text);
    const char* begin = s.c_str();
    while (*begin == ' ') begin++;
    size_t len = std::strspn(begin, "0123456789+-.eE");
    std::string number(begin, len);
    char* end = nullptr;
    scale = std::strtod(number.c_str(), &end);
    if (end == number.c_str()) scale = 0;
    return std::isfinite(scale);
}

void cmd_logitreg(std::span<const std::string_view> args) {
    double scale = DEFAULT_SCALE;
    if (!args.empty() && !read_scale(args[0], scale)) {
        printf("info string logitreg needs a finite scale\n");
        return;
    }
    if (ready_to_evaluate()) logistic_error(scale);
}

// Tries the value one step to each side (the given direction first) and keeps the first
// trial that lowers the error strictly; otherwise restores the value. True on acceptance.
bool try_steps(int32_t& value, int32_t& step, double& best) {
    const int32_t before = value;
    for (int32_t s : {step, -step}) {
        int64_t trial = int64_t(before) + s;
        if (trial < INT32_MIN || trial > INT32_MAX) continue;
        value = int32_t(trial);
        double e = logistic_error(DEFAULT_SCALE);
        if (e < best) {
            best = e;
            step = s;
            return true;
        }
    }
    value = before;
    return false;
}

void cmd_fit(std::span<const std::string_view> args) {
    if (args.size() < 2) {
        printf("info string fit needs a parameter name and a number of passes\n");
        return;
    }
    if (!ready_to_evaluate()) return;
    double best = logistic_error(DEFAULT_SCALE);
    int32_t passes = read_int32(args[1]);
    TuneParam* p = find_param(args[0]);
    if (passes < 1 || !p) return;
    std::vector<int32_t> step(p->count, -1);
    for (int32_t pass = 0; pass < passes; pass++) {
        for (uint64_t j = 0; j < p->count; j++) {
            if (!try_steps(p->values[j], step[j], best)) continue;
            printf("new best: %s=", p->name);
            print_values(*p);
            std::fflush(stdout);
        }
    }
}

}  // namespace

bool tune_command(std::string_view word, std::span<const std::string_view> args) {
    if (word == "load") cmd_load(args);
    else if (word == "free") cmd_free();
    else if (word == "list") cmd_list();
    else if (word == "get") cmd_get(args);
    else if (word == "set") cmd_set(args);
    else if (word == "linereg") cmd_linereg();
    else if (word == "logitreg") cmd_logitreg(args);
    else if (word == "fit") cmd_fit(args);
    else return false;
    std::fflush(stdout);
    return true;
}
