// Tuning: a store of labelled positions, parameter access by name, the linear and logistic
// regressions of the evaluation against the samples, and a step-1 coordinate search.
//
// How unusable input is treated (each case prints at most one "info string" line):
// - "load" of a file that cannot be opened: "info string cannot open <path>"; one that cannot
//   be read (a directory, or a device that never ends): "info string cannot read <path>". The
//   store is kept.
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
// - A tuning thread that cannot be started: one "info string only K of N tuning threads
//   started", and the command goes on with the threads it has; what it prints is the same.
//
// The sample work ("load"'s parsing and every sample evaluation) is shared out over the
// search threads (the Threads option), the calling thread among them, each evaluating with
// its own worker record. Samples go out in chunks of consecutive records; each result lands
// at its sample's index, and every floating-point sum is then formed in store order on the
// calling thread, so the figures do not depend on the number of threads. The skill noise of
// the evaluation reads the worker's node count: each chunk starts its worker at the count one
// thread would have reached there (the chunk's first index), and worker 0 ends holding the
// count of the whole run. The pawn caches fill differently with more threads, but an entry
// holds what the structure it is keyed by scores, so no figure depends on their contents.
#include "tune.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eval.h"
#include "params.h"
#include "position.h"
#include "quiet.h"
#include "search.h"
#include "state.h"
#include "textfile.h"
#include "worker.h"

namespace {

// The FEN is not kept: the parsed position is all that the evaluations read.
struct Sample {
    PackedPosition position;
    int16_t eval;    // internal units: twice the centipawns of the file
    int16_t result;  // half-points for the side to move: 0 loss, 1 draw, 2 win
};
static_assert(sizeof(Sample) == 40);

constexpr double DEFAULT_SCALE = 0.00515;
constexpr size_t LINE_BUFFER = 128;  // a line holds at most 127 characters with its newline
constexpr size_t MAX_FEN = 91;
// Lines parsed together by the threads during "load"; bounds the text held at once.
constexpr size_t LOAD_BATCH = 1 << 16;

std::vector<Sample> samples;

int16_t clamp_int16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The threads of one tuning command. The calling thread is participant 0; helper k is
// participant k and evaluates with worker k. They are started once per command, so that a
// thread that cannot be started costs one line, and wait between jobs.
struct Crew {
    std::mutex lock;
    std::condition_variable wake, idle;
    void (*job)(void* context, size_t who) = nullptr;
    void* context = nullptr;
    uint64_t round = 0;  // raised for each job
    size_t busy = 0;     // helpers still on the current job
    bool closing = false;
    std::vector<std::thread> helpers;

    explicit Crew(size_t wanted);
    ~Crew();
    size_t size() const { return helpers.size() + 1; }
};

void helper_loop(Crew& crew, size_t who) {
    uint64_t done = 0;
    std::unique_lock guard(crew.lock);
    for (;;) {
        crew.wake.wait(guard, [&] { return crew.closing || crew.round != done; });
        if (crew.closing) return;
        done = crew.round;
        auto job = crew.job;
        void* context = crew.context;
        guard.unlock();
        job(context, who);
        guard.lock();
        if (--crew.busy == 0) crew.idle.notify_one();
    }
}

Crew::Crew(size_t wanted) {
    wanted = std::max<size_t>(wanted, 1);
    try {
        helpers.reserve(wanted - 1);
        while (size() < wanted) helpers.emplace_back(helper_loop, std::ref(*this), size());
    } catch (const std::exception&) {  // no thread (std::system_error) or no room for its handle
    }
    if (size() < wanted)
        printf("info string only %zu of %zu tuning threads started\n", size(), wanted);
}

Crew::~Crew() {
    {
        std::lock_guard guard(lock);
        closing = true;
    }
    wake.notify_all();
    for (std::thread& t : helpers) t.join();
}

// Runs body(who) on every participant and returns when all have finished. Whatever the
// calling thread wrote before is seen by the helpers, and what they wrote is seen after.
template <class Body>
void crew_run(Crew& crew, Body& body) {
    {
        std::lock_guard guard(crew.lock);
        crew.job = [](void* context, size_t who) { (*static_cast<Body*>(context))(who); };
        crew.context = &body;
        crew.busy = crew.helpers.size();
        crew.round++;
    }
    crew.wake.notify_all();
    body(0);
    std::unique_lock guard(crew.lock);
    crew.idle.wait(guard, [&] { return crew.busy == 0; });
}

// Calls body(who, begin, end) for consecutive chunks covering [0, count), handed out to the
// participants as they ask for them; each participant first calls start(who) once.
template <class Body, class Start>
void crew_for(Crew& crew, size_t count, Body body, Start start) {
    const size_t chunk = std::clamp<size_t>(count / (8 * crew.size()), 1, 1024);
    std::atomic<size_t> next{0};
    auto share = [&](size_t who) {
        start(who);
        for (size_t begin; (begin = next.fetch_add(chunk)) < count;)
            body(who, begin, std::min(count, begin + chunk));
    };
    crew_run(crew, share);
}

template <class Body>
void crew_for(Crew& crew, size_t count, Body body) {
    crew_for(crew, count, body, [](size_t) {});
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

// The first three fields of a line, split as split_fields does; false when there are fewer.
// A plain scan: find_first_of would search the separator set once per character.
bool first_fields(std::string_view text, std::string_view fields[3]) {
    int n = 0;
    size_t begin = 0;
    for (size_t i = 0; i <= text.size() && n < 3; i++) {
        if (i < text.size() && text[i] != ',' && text[i] != '\n') continue;
        if (i > begin) fields[n++] = text.substr(begin, i - begin);
        begin = i + 1;
    }
    return n == 3;
}

// A sample from one line (without its line feed), or false when the line is not one.
// `error` is the caller's scratch text, so that a run of bad lines allocates nothing new.
bool parse_sample(std::string_view line, Sample& out, std::string& error) {
    std::string_view fields[3];
    if (!first_fields(line, fields) || fields[0].size() > MAX_FEN) return false;
    char fen[MAX_FEN + 1];
    std::memcpy(fen, fields[0].data(), fields[0].size());
    fen[fields[0].size()] = '\0';
    // Embedded NUL bytes would make the stored text differ from the checked one.
    if (std::strlen(fen) != fields[0].size()) return false;
    Position pos;
    if (!position_read_fen(pos, fen, error) || !pack_position(pos, out.position)) return false;
    out.eval = clamp_int16(2 * std::clamp<int64_t>(read_int64(fields[1]), INT16_MIN, INT16_MAX));
    out.result = clamp_int16(read_int64(fields[2]));
    return true;
}

// Lines of the file read but not yet parsed, and what the threads made of them.
struct LoadBatch {
    std::string text;
    std::vector<size_t> ends;  // where each line ends in `text`
    std::vector<Sample> parsed;
    std::vector<uint8_t> good;
};

// Parses the batch on every thread and adds its samples to the store in file order.
void parse_batch(Crew& crew, LoadBatch& batch, std::vector<Sample>& store, size_t& skipped) {
    const size_t n = batch.ends.size();
    batch.parsed.resize(n);
    batch.good.resize(n);
    crew_for(crew, n, [&](size_t, size_t begin, size_t end) {
        std::string error;
        const std::string_view text(batch.text);
        for (size_t i = begin; i < end; i++) {
            const size_t from = i == 0 ? 0 : batch.ends[i - 1];
            batch.good[i] = parse_sample(text.substr(from, batch.ends[i] - from), batch.parsed[i], error);
        }
    });
    for (size_t i = 0; i < n; i++) {
        if (batch.good[i]) store.push_back(batch.parsed[i]);
        else skipped++;
    }
    batch.text.clear();
    batch.ends.clear();
}

void set_nodes(Worker& w, uint64_t nodes) {
    std::atomic_ref<uint64_t>(w.nodes).store(nodes, std::memory_order_relaxed);
}

void zero_worker(size_t k) { std::memset(static_cast<void*>(&workers[k]), 0, sizeof(Worker)); }

void rebuild_tables() {
    init_reduction();
    init_piece_square();
    init_eval_tables();
}

// "load <file> quiet": keeps the samples that are quiet under the current values. Each test
// starts its worker at node count 0, so that no figure depends on the thread that ran it.
struct LeftOut {
    size_t inCheck = 0, loud = 0;
};

LeftOut keep_quiet(Crew& crew, std::vector<Sample>& store) {
    LeftOut out;
    if (worker_count == 0) return out;
    for (size_t k = crew.size(); k < worker_count; k++) zero_worker(k);
    rebuild_tables();
    std::vector<uint8_t> quiet(store.size()), checked(store.size());
    crew_for(crew, store.size(), [&](size_t who, size_t begin, size_t end) {
        Position pos;
        for (size_t i = begin; i < end; i++) {
            unpack_position(store[i].position, pos);
            set_nodes(workers[who], 0);
            checked[i] = pos.checkers != 0;
            quiet[i] = position_is_quiet(workers[who], pos);
        }
    }, zero_worker);
    for (size_t k = 0; k < crew.size(); k++) set_nodes(workers[k], 0);
    size_t kept = 0;
    for (size_t i = 0; i < store.size(); i++) {
        out.inCheck += checked[i];
        if (quiet[i]) store[kept++] = store[i];
    }
    out.loud = store.size() - kept - out.inCheck;
    store.resize(kept);
    return out;
}

void cmd_load(std::span<const std::string_view> args) {
    if (args.empty()) {
        printf("info string load needs a file name\n");
        return;
    }
    std::string path(args[0]);
    FILE* file = nullptr;
    if (const FileOpen opened = open_for_reading(path, file); opened != FileOpen::ok) {
        printf("info string cannot %s %s\n", opened == FileOpen::cannot_open ? "open" : "read", path.c_str());
        return;
    }
    Crew crew(worker_count);
    std::vector<Sample> store;
    store.reserve(1024);
    size_t skipped = 0;
    LoadBatch batch;
    read_lines(file, LINE_BUFFER - 1, skipped, [&](std::string_view line) {
        batch.text.append(line);
        batch.ends.push_back(batch.text.size());
        if (batch.ends.size() == LOAD_BATCH) parse_batch(crew, batch, store, skipped);
    });
    parse_batch(crew, batch, store, skipped);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        printf("info string cannot read %s\n", path.c_str());
        return;
    }
    const size_t read = store.size();
    const bool quiet = args.size() > 1 && args[1] == "quiet";
    const LeftOut left = quiet ? keep_quiet(crew, store) : LeftOut{};
    samples.swap(store);
    printf("loaded %zu samples from '%s'\n", read, path.c_str());
    if (skipped > 0)
        printf("info string skipped %zu lines that are not samples (a missing field, a line over "
               "127 characters, a FEN over 91 characters or not a position)\n", skipped);
    if (quiet)
        printf("info string kept %zu quiet samples: left out %zu in check and %zu whose captures change "
               "the evaluation\n", samples.size(), left.inCheck, left.loud);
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
    const TuneParam* p = find_param(args[0]);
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

// The engine's view of every sample, from tables rebuilt for the current parameters, with
// then(i, evals[i]) called for each sample on the thread that evaluated it. One round of
// the threads for the lot: under a busy machine each round waits for its slowest thread.
template <class Then>
std::vector<int16_t> evaluate_samples(Crew& crew, Then then) {
    // Every record zeroed, as workers_clear does: each thread its own, this one the rest.
    for (size_t k = crew.size(); k < worker_count; k++) zero_worker(k);
    rebuild_tables();
    std::vector<int16_t> evals(samples.size());
    auto share = [&](size_t who, size_t begin, size_t end) {
        Worker& w = workers[who];
        set_nodes(w, begin);  // one thread would have counted this many evaluations by now
        Position pos;
        for (size_t i = begin; i < end; i++) {
            unpack_position(samples[i].position, pos);
            evals[i] = clamp_int16(int64_t(evaluate(w, pos)) + TEMPO);
            then(i, evals[i]);
        }
    };
    crew_for(crew, samples.size(), share, zero_worker);
    for (size_t k = 1; k < crew.size(); k++) set_nodes(workers[k], 0);
    set_nodes(workers[0], samples.size());
    return evals;
}

// Needs samples and a worker record.
double logistic_error(Crew& crew, double scale) {
    std::vector<double> terms(samples.size());
    evaluate_samples(crew, [&](size_t i, int16_t eval) {
        terms[i] = std::fabs(samples[i].result * 0.5 - 1 / (1 + std::exp(-scale * eval)));
    });
    double sum = 0;
    for (double t : terms) sum += t;  // in store order, on this thread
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
    Crew crew(worker_count);
    auto evals = evaluate_samples(crew, [](size_t, int16_t) {});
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
    if (!ready_to_evaluate()) return;
    Crew crew(worker_count);
    logistic_error(crew, scale);
}

// Tries the value one step to each side (the given direction first) and keeps the first
// trial that lowers the error strictly; otherwise restores the value. True on acceptance.
bool try_steps(Crew& crew, int32_t& value, int32_t& step, double& best) {
    const int32_t before = value;
    for (int32_t s : {step, -step}) {
        int64_t trial = int64_t(before) + s;
        if (trial < INT32_MIN || trial > INT32_MAX) continue;
        value = int32_t(trial);
        double e = logistic_error(crew, DEFAULT_SCALE);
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
    Crew crew(worker_count);
    double best = logistic_error(crew, DEFAULT_SCALE);
    int32_t passes = read_int32(args[1]);
    const TuneParam* p = find_param(args[0]);
    if (passes < 1 || !p) return;
    std::vector<int32_t> step(p->count, -1);
    for (int32_t pass = 0; pass < passes; pass++) {
        for (uint64_t j = 0; j < p->count; j++) {
            if (!try_steps(crew, p->values[j], step[j], best)) continue;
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

std::vector<int16_t> sample_results() {
    std::vector<int16_t> results;
    results.reserve(samples.size());
    for (const Sample& s : samples) results.push_back(s.result);
    return results;
}

std::vector<int16_t> sample_values() {
    if (samples.empty() || worker_count == 0) return {};
    Crew crew(worker_count);
    return evaluate_samples(crew, [](size_t, int16_t) {});
}

std::vector<uint8_t> sample_phases() {
    constexpr int WEIGHT[8] = {1, 1, 2, 4, 0, 0, 0, 0};  // by piece type, KNIGHT to PAWN
    std::vector<uint8_t> phases;
    phases.reserve(samples.size());
    for (const Sample& s : samples) {
        int phase = 0;
        for (int k = 0; k < popcount(s.position.occupied); k++) phase += WEIGHT[(s.position.pieces[k / 2] >> (k % 2 * 4)) & 7];
        phases.push_back(uint8_t(std::min(phase, 24)));
    }
    return phases;
}

bool pack_position(const Position& pos, PackedPosition& out) {
    const Bitboard occupied = occupancy(pos), firstRanks = RankMask[0] | RankMask[7];
    if (popcount(occupied) > 32 || (pos.castlingRooks & ~firstRanks)) return false;
    out = {};
    out.occupied = occupied;
    int k = 0;
    for (Bitboard b = occupied; b; k++) {
        const int s = pop_lsb(b);
        out.pieces[k / 2] |= uint8_t((colour_on(pos, s) * 8 + pos.board[s]) << (k % 2 * 4));
    }
    out.castling[WHITE] = uint8_t(pos.castlingRooks);
    out.castling[BLACK] = uint8_t(pos.castlingRooks >> 56);
    out.sideToMove = uint8_t(pos.sideToMove);
    out.epSquare = uint8_t(pos.epSquare);
    out.rule50 = pos.rule50;
    return true;
}

void unpack_position(const PackedPosition& packed, Position& out) {
    position_clear(out);
    int k = 0;
    for (Bitboard b = packed.occupied; b; k++) {
        const int s = pop_lsb(b);
        const int code = (packed.pieces[k / 2] >> (k % 2 * 4)) & 15;
        position_put(out, code >> 3, code & 7, s);
    }
    out.sideToMove = packed.sideToMove;
    out.castlingRooks = Bitboard(packed.castling[WHITE]) | Bitboard(packed.castling[BLACK]) << 56;
    out.epSquare = packed.epSquare;
    out.rule50 = packed.rule50;
    position_complete(out);
}
