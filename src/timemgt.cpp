#include "timemgt.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "notation.h"
#include "score.h"
#include "state.h"

SearchLimits limits;
int32_t budget_low, budget_high;
bool clock_tight;
int64_t tight_deadline_us;
std::atomic<int64_t> tight_stop_us;
static int64_t tight_start_us;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void limits_reset() {
    limits.movetime = 0;
    limits.time = 0;
    limits.inc = 0;
    limits.nodes = 0;
    limits.depth = MAX_DEPTH;
    limits.movestogo = 0;
    limits.mate = 0;
    limits.infinite.store(false);
    limits.searchmovesCount = 0;
}

// The Skill Level caps the depth; levels outside 0..20 are treated as the nearest level.
static int32_t skill_depth_cap(int32_t skill, int32_t depth) {
    int32_t s = std::clamp(skill, 0, 20);
    if (s == 0) return depth;
    return s < 13 ? s : 2 * s - 12;
}

constexpr std::string_view GO_WORDS[] = {"searchmoves", "ponder", "wtime", "btime", "winc", "binc",
                                         "movestogo", "depth", "nodes", "mate", "movetime", "infinite"};

static bool is_go_word(std::string_view word) {
    return std::find(std::begin(GO_WORDS), std::end(GO_WORDS), word) != std::end(GO_WORDS);
}

bool root_move_allowed(Move m) {
    if (limits.searchmovesCount == 0) return true;
    const Move* end = limits.searchmoves + limits.searchmovesCount;
    return std::find(static_cast<const Move*>(limits.searchmoves), end, m) != end;
}

// The words up to the next "go" word; returns the index of the last one read. Tokens that
// name no legal root move are dropped (and listed), repeated moves kept once.
static size_t read_searchmoves(std::span<const std::string_view> args, size_t i) {
    std::string dropped;
    int droppedCount = 0;
    for (; i + 1 < args.size() && !is_go_word(args[i + 1]); ++i) {
        std::string text(args[i + 1]);
        Move m = holds_nul(text) ? 0 : move_parse_legal(root, text.c_str(), options.chess960);
        Move* end = limits.searchmoves + limits.searchmovesCount;
        if (m != 0 && std::find(limits.searchmoves, end, m) == end) *end = m, ++limits.searchmovesCount;
        // The list is cut short: the line may hold a megabyte of tokens.
        if (m == 0 && ++droppedCount <= 8) (dropped += ' ') += text.c_str();
    }
    if (droppedCount > 0)
        emit("info string searchmoves ignores what is not a legal move here:%s%s\n", dropped.c_str(),
             droppedCount > 8 ? " ..." : "");
    if (limits.searchmovesCount == 0) emit("info string searchmoves has no legal move left: searching all moves\n");
    return i;
}

// The number after "mate"; without one the word is dropped with a note.
static size_t read_mate(std::span<const std::string_view> args, size_t i) {
    const bool missing = i + 1 >= args.size() || is_go_word(args[i + 1]);
    if (missing || args[i + 1].find_first_of("0123456789") == std::string_view::npos)
        emit("info string go mate needs a number of moves\n");
    if (missing) return i;
    limits.mate = std::max(read_int32(args[i + 1]), 0);
    return i + 1;
}

void go_parse(std::span<const std::string_view> args) {
    limits_reset();
    limits.depth = skill_depth_cap(skill_in_force(), limits.depth);
    const bool white = root.sideToMove == WHITE;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view word = args[i];
        if (word == "infinite" || word == "ponder") {
            limits.infinite.exchange(true);
            continue;
        }
        if (word == "searchmoves") {
            i = read_searchmoves(args, i);
            continue;
        }
        if (word == "mate") {
            i = read_mate(args, i);
            continue;
        }
        // Every other word takes the next token as its number; a word at the end of the
        // line has none and changes nothing.
        bool numbered = word == "depth" || word == "nodes" || word == "movetime" ||
                        word == "movestogo" || word == (white ? "wtime" : "btime") ||
                        word == (white ? "winc" : "binc");
        if (!numbered || i + 1 >= args.size()) continue;
        std::string_view value = args[++i];
        if (word == "depth") limits.depth = std::min(read_int32(value), MAX_DEPTH);
        else if (word == "nodes") limits.nodes = uint64_t(std::max<int64_t>(read_int64(value), 0));
        else if (word == "movetime") limits.movetime = read_int64(value);
        else if (word == "movestogo") limits.movestogo = read_int32(value);
        else if (word == "wtime" || word == "btime") limits.time = read_int64(value);
        else limits.inc = read_int64(value);
    }
}

static int64_t saturating_add(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

static int64_t saturating_mul(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max()
                              : std::numeric_limits<int64_t>::min();
}

// Truncates toward zero into the 32-bit range (a double outside it has no int32 value).
static int32_t to_int32(double x) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return int32_t(std::clamp(std::trunc(x), lo, hi));
}

void time_budget() {
    clock_tight = false;
    tight_deadline_us = 0;
    if (limits.movetime != 0 || (limits.time == 0 && limits.inc == 0)) {
        budget_low = budget_high = 0;
        return;
    }
    int64_t h = limits.movestogo != 0 ? limits.movestogo : 26;
    // Kept in 64 bits: a long clock with a big increment overflows 32.
    double remaining = double(saturating_add(limits.time, saturating_mul(h - 1, limits.inc)));
    double cap = double(saturating_add(limits.time, -options.timeBuffer));
    budget_low = to_int32(std::min(0.57 * remaining / double(h), cap));
    budget_high = to_int32(std::min(remaining * 2.21 / double(h), cap));
    // The normal polling could overrun such a clock by a whole interval; half the clock is
    // left for the GUI's side of the exchange.
    clock_tight = budget_low < POLL_MS || limits.time < options.timeBuffer;
    if (clock_tight) {
        tight_deadline_us = saturating_mul(std::max<int64_t>(limits.time, 0), 500);
        tight_start_us = now_us();
        tight_stop_us.store(saturating_add(tight_start_us, tight_deadline_us));
    }
}

// The budget slides from low to high as the best move keeps changing.
int64_t time_limit(double instability) {
    double r = 1.0 / (1.0 + std::exp(-instability));
    return int64_t((1.0 - r) * budget_low + r * budget_high);
}

bool limit_reached(int64_t elapsed, uint64_t (*node_total)(), double (*instability)()) {
    if (limits.movetime != 0 && elapsed >= saturating_add(limits.movetime, -options.timeBuffer))
        return true;
    if (limits.nodes != 0 && node_total() >= limits.nodes) return true;
    // With a move time the clock has no budget of its own: the move time governs.
    if (limits.movetime == 0 && (limits.time != 0 || limits.inc != 0)) {
        return elapsed >= time_limit(instability());
    }
    return false;
}

bool mate_reached(int score) {
    return limits.mate > 0 && score >= MATE_BOUND && (MATE + 1 - score) / 2 <= limits.mate;
}

void tight_depth_completed(double instability) {
    int64_t at = saturating_add(tight_start_us, saturating_mul(time_limit(instability), 1000));
    int64_t current = tight_stop_us.load();
    while (at < current && !tight_stop_us.compare_exchange_weak(current, at)) {
    }
}
