// Search control: "go" limits, the time budget, the score text, aspiration windows and
// the shared search report.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "deepening.h"
#include "driver.h"
#include "hash.h"
#include "report.h"
#include "score.h"
#include "search.h"
#include "timemgt.h"
#include "uci.h"
#include "worker.h"

// Counts every allocation made anywhere in the test binary while `counting` is on.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Kept out of line: inlined into callers, the malloc/free pairing would look mismatched.
__attribute__((noinline)) void* operator new(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

void go(std::vector<std::string_view> words, int side = WHITE) {
    root.sideToMove = side;
    go_parse(words);
}

struct ControlTest : ::testing::Test {
    EngineOptions saved = options;
    void SetUp() override {
        options = EngineOptions{};
        set_root_start();
    }
    void TearDown() override {
        options = saved;
        limits_reset();
        set_root_start();
    }
};

using GoParse = ControlTest;

TEST_F(GoParse, SkillLevelCapsTheDepthUnlessDepthIsGiven) {
    struct Case { int skill; std::vector<std::string_view> words; int depth; };
    const Case cases[] = {
        {0, {}, 127},
        {5, {}, 5},
        {12, {}, 12},
        {13, {}, 14},
        {20, {}, 28},
        {20, {"depth", "3"}, 3},
        {99, {}, 28},      // above the noise table's range: the top level
        {-4, {}, 127},     // below it: no skill cap, never a negative depth
    };
    for (const Case& c : cases) {
        options.skill = c.skill;
        go(c.words);
        EXPECT_EQ(limits.depth, c.depth) << "skill " << c.skill;
    }
}

TEST_F(GoParse, ReadsTheSideToMovesClockOnly) {
    go({"wtime", "60000", "btime", "1000", "winc", "5", "binc", "7", "movestogo", "12"});
    EXPECT_EQ(limits.time, 60000);
    EXPECT_EQ(limits.inc, 5);
    EXPECT_EQ(limits.movestogo, 12);
    go({"wtime", "60000", "btime", "1000", "winc", "5", "binc", "7"}, BLACK);
    EXPECT_EQ(limits.time, 1000);
    EXPECT_EQ(limits.inc, 7);
    go({"wtime", "60000", "winc", "5"}, BLACK);
    EXPECT_EQ(limits.time, 0);
    EXPECT_EQ(limits.inc, 0);
}

TEST_F(GoParse, LimitsAndFlags) {
    go({"depth", "7", "nodes", "123456789012", "movetime", "250"});
    EXPECT_EQ(limits.depth, 7);
    EXPECT_EQ(limits.nodes, 123456789012ULL);
    EXPECT_EQ(limits.movetime, 250);
    EXPECT_FALSE(limits.infinite.load());
    go({"infinite"});
    EXPECT_TRUE(limits.infinite.load());
    go({"ponder", "wtime", "1000"});
    EXPECT_TRUE(limits.infinite.load());
    EXPECT_EQ(limits.time, 1000);
    go({});  // a new "go" clears what the last one set
    EXPECT_FALSE(limits.infinite.load());
    EXPECT_EQ(limits.time, 0);
    EXPECT_EQ(limits.depth, 127);
}

TEST_F(GoParse, OddNumbersStayInRange) {
    go({"depth", "500"});
    EXPECT_EQ(limits.depth, 127);  // the search's tables end at 127
    go({"depth", "99999999999999999999"});
    EXPECT_EQ(limits.depth, 127);
    go({"depth", "x"});
    EXPECT_EQ(limits.depth, 0);
    go({"movetime"});  // a word without its number changes nothing
    EXPECT_EQ(limits.movetime, 0);
    go({"depth"});
    EXPECT_EQ(limits.depth, 127);
    go({"nodes", "-5"});
    EXPECT_EQ(limits.nodes, 0u);
    go({"foo", "depth", "4"});  // unknown words are skipped, the next token read as a word
    EXPECT_EQ(limits.depth, 4);
}

using TimeBudget = ControlTest;

TEST_F(TimeBudget, Figures) {
    struct Case { std::vector<std::string_view> words; int low, high; };
    const Case cases[] = {
        {{"wtime", "60000", "btime", "60000"}, 1315, 5100},
        {{"wtime", "1000", "winc", "100", "movestogo", "10"}, 108, 419},
        {{"wtime", "50"}, -10, -10},  // a clock below the buffer
        {{"winc", "1000"}, -60, -60},  // no clock left: the cap is below zero
        {{"movetime", "500", "wtime", "60000"}, 0, 0},
        {{"depth", "5"}, 0, 0},
        // Remaining time beyond 32 bits is still counted whole.
        {{"wtime", "3000000000"}, 65769230, 255000000},
        {{"wtime", "9000000000000000000", "winc", "9000000000000000000"}, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        go(c.words);
        time_budget();
        EXPECT_EQ(budget_low, c.low) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(budget_high, c.high) << c.words[0] << " " << c.words[1];
    }
}

// Below the Time Buffer, or with a budget under the poll interval, the driver polls finely
// and stops at half the clock at the latest; longer clocks keep the normal polling.
TEST_F(TimeBudget, TightClocks) {
    struct Case { std::vector<std::string_view> words; bool tight; int64_t deadline; };
    const Case cases[] = {
        {{"wtime", "3", "btime", "3"}, true, 1500},
        {{"wtime", "50"}, true, 25000},     // below the buffer
        {{"wtime", "200"}, true, 100000},   // budget 4 ms
        {{"wtime", "250"}, false, 0},       // budget 5 ms
        {{"wtime", "-20"}, true, 0},        // already out of time
        {{"winc", "1000"}, true, 0},        // no clock left but the increment
        {{"wtime", "5000", "winc", "50"}, false, 0},
        {{"wtime", "3000"}, false, 0},
        {{"movetime", "3", "wtime", "3"}, false, 0},  // the move time governs
        {{"depth", "5"}, false, 0},
    };
    for (const Case& c : cases) {
        go(c.words);
        time_budget();
        EXPECT_EQ(clock_tight, c.tight) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(tight_deadline_us, c.deadline) << c.words[0] << " " << c.words[1];
    }
}

TEST_F(TimeBudget, LimitSlidesWithInstability) {
    go({"wtime", "60000", "btime", "60000"});
    time_budget();
    EXPECT_EQ(time_limit(0.5), 3671);
    EXPECT_EQ(time_limit(1.1), 4154);
    EXPECT_LT(time_limit(-20.0), 1320);  // settled move: near the low budget
    EXPECT_GT(time_limit(20.0), 5095);
}

TEST_F(TimeBudget, TimeBufferComesOffTheClock) {
    options.timeBuffer = 1000;
    go({"wtime", "1500"});
    time_budget();
    EXPECT_EQ(budget_low, 32);   // 0.57 * 1500 / 26
    EXPECT_EQ(budget_high, 127); // 1500 * 2.21 / 26
    go({"wtime", "1100"});
    time_budget();
    EXPECT_EQ(budget_high, 93);
    go({"wtime", "1010"});
    time_budget();
    EXPECT_EQ(budget_high, 10);  // capped at clock - buffer
}

double instability = 0.5;
double read_instability() { return instability; }

struct LimitReached : ControlTest {
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(workers_resize(2));
        instability = 0.5;
    }
    void set_nodes(uint64_t a, uint64_t b) {
        workers[0].nodes = a;
        workers[1].nodes = b;
    }
    // As the driver asks, with the node total over all workers.
    bool limit_reached(int64_t elapsed) { return ::limit_reached(elapsed, nodes_total, read_instability); }
};

TEST_F(LimitReached, MoveTimeLessTheBuffer) {
    go({"movetime", "100"});
    time_budget();
    EXPECT_FALSE(limit_reached(39));
    EXPECT_TRUE(limit_reached(40));
}

TEST_F(LimitReached, MoveTimeGovernsOverTheClock) {
    go({"movetime", "200", "wtime", "100000"});
    time_budget();
    EXPECT_FALSE(limit_reached(10));  // a clock with no budget would end it here
    EXPECT_FALSE(limit_reached(139));
    EXPECT_TRUE(limit_reached(140));
}

TEST_F(LimitReached, NodeTotalOverAllWorkers) {
    go({"nodes", "1000"});
    time_budget();
    set_nodes(600, 399);
    EXPECT_FALSE(limit_reached(0));
    set_nodes(600, 400);
    EXPECT_TRUE(limit_reached(0));
}

TEST_F(LimitReached, ClockAgainstTheSlidingLimit) {
    go({"wtime", "60000"});
    time_budget();
    EXPECT_FALSE(limit_reached(3670));
    EXPECT_TRUE(limit_reached(3671));
    instability = 1.1;
    EXPECT_FALSE(limit_reached(4153));
    EXPECT_TRUE(limit_reached(4154));
    go({"wtime", "50"});
    time_budget();
    EXPECT_TRUE(limit_reached(0));
}

TEST_F(LimitReached, NoLimitNeverEnds) {
    go({"wtime", "60000"}, BLACK);
    time_budget();
    set_nodes(1ULL << 40, 0);
    EXPECT_FALSE(limit_reached(INT64_MAX / 2));
}

TEST(ScoreText, CentipawnsAndMates) {
    struct Case { int score; const char* text; };
    const Case cases[] = {
        {0, "cp 0"},         {25, "cp 12"},         {-25, "cp -12"},
        {31862, "cp 15931"}, {-31862, "cp -15931"}, {31863, "mate 69"},
        {31999, "mate 1"},   {31998, "mate 1"},     {31995, "mate 3"},
        {-31998, "mate -1"}, {-31997, "mate -2"},   {-32000, "mate 0"},
        {32000, "mate 0"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        score_text(c.score, buffer);
        EXPECT_STREQ(buffer, c.text) << c.score;
    }
}

TEST(Aspiration, WindowAroundThePreviousScore) {
    struct Case { int score, alpha, beta; };
    const Case cases[] = {{0, -15, 15}, {31990, 31975, 32000}, {-31990, -32000, -31975}};
    for (const Case& c : cases) {
        AspirationWindow w = aspiration_start(c.score);
        EXPECT_EQ(w.alpha, c.alpha);
        EXPECT_EQ(w.beta, c.beta);
        EXPECT_EQ(w.delta, 15);
    }
}

TEST(Aspiration, FailLowThenHigh) {
    AspirationWindow w{-10, 20, 15};
    EXPECT_FALSE(aspiration_widen(w, 5));  // inside: done, unchanged
    EXPECT_EQ(w.alpha, -10);
    EXPECT_TRUE(aspiration_widen(w, -10));
    EXPECT_EQ(w.alpha, -25);
    EXPECT_EQ(w.beta, 5);
    EXPECT_EQ(w.delta, 22);
    EXPECT_TRUE(aspiration_widen(w, 5));
    EXPECT_EQ(w.alpha, -10);
    EXPECT_EQ(w.beta, 27);
    EXPECT_EQ(w.delta, 33);
}

TEST(Aspiration, DeltaGrowsByHalves) {
    AspirationWindow w{0, 30, 15};
    std::vector<int> deltas;
    for (int i = 0; i < 5; ++i) {
        deltas.push_back(w.delta);
        ASSERT_TRUE(aspiration_widen(w, 10000));
    }
    EXPECT_EQ(deltas, (std::vector<int>{15, 22, 33, 49, 73}));
}

// A mated root scores -32000 at every depth: the window must close, not fail low forever.
TEST(Aspiration, EndsAtTheBoundOfTheScale) {
    AspirationWindow w = aspiration_start(-32000);
    int rounds = 0;
    while (aspiration_widen(w, -32000)) ASSERT_LT(++rounds, 64);
    EXPECT_EQ(w.alpha, -32000);
    AspirationWindow up = aspiration_start(32000);
    rounds = 0;
    while (aspiration_widen(up, 32000)) ASSERT_LT(++rounds, 64);
    EXPECT_EQ(up.beta, 32000);
}

struct Report : ControlTest {
    const Move e2e4 = make_move(12, 28), e7e5 = make_move(52, 36), d2d4 = make_move(11, 27);
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(hash_resize(1));
        std::lock_guard guard(info.lock);
        info.start = now_ms();
        info.instability = 0.5;
        info.last_depth = 0;
        info.best_move = info.ponder_move = 0;
    }
    std::string report(int depth, int score, std::vector<Move> pv, bool partial) {
        pv.push_back(0);
        ::testing::internal::CaptureStdout();
        search_report(depth, score, 4242, pv.data(), partial);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(Report, LineAndInstabilitySteps) {
    std::string line = report(1, 25, {e2e4, e7e5}, false);
    EXPECT_TRUE(std::regex_match(line, std::regex(
        "info depth 1 seldepth 0 score cp 12 time \\d+ nodes 4242 nps \\d+ hashfull \\d+ pv e2e4 e7e5\n"))) << line;
    EXPECT_NEAR(info.instability, 1.1, 1e-9);
    EXPECT_EQ(info.best_move, e2e4);
    EXPECT_EQ(info.ponder_move, e7e5);

    report(2, 25, {e2e4}, false);
    EXPECT_NEAR(info.instability, 0.86, 1e-9);
    EXPECT_EQ(info.last_depth, 2);
    EXPECT_EQ(info.ponder_move, 0);  // a one-move line has no ponder move

    EXPECT_EQ(report(2, 40, {d2d4}, false), "");  // a later completion of depth 2 is dropped
    EXPECT_EQ(info.best_move, e2e4);
    EXPECT_NEAR(info.instability, 0.86, 1e-9);
}

TEST_F(Report, PartialReportsDoNotCompleteADepth) {
    report(1, 0, {e2e4}, false);
    EXPECT_NE(report(2, 30, {d2d4}, true), "");
    EXPECT_NEAR(info.instability, 1.7, 1e-9);
    EXPECT_EQ(info.last_depth, 1);
    EXPECT_EQ(info.best_move, d2d4);
    EXPECT_NE(report(2, 30, {d2d4}, true), "");  // same move, partial: no step
    EXPECT_NEAR(info.instability, 1.7, 1e-9);
    EXPECT_NE(report(2, 30, {d2d4}, false), "");  // and the depth still completes
    EXPECT_NEAR(info.instability, 1.46, 1e-9);
    EXPECT_EQ(info.last_depth, 2);
}

TEST_F(Report, ThreadsSoftenTheChangeStep) {
    options.threads = 4;
    report(1, 0, {e2e4}, false);
    EXPECT_NEAR(info.instability, 0.5 + 0.6 * std::pow(4.0, -0.08), 1e-12);
}

// The answer comes from the deepest completed depth; at equal depth the better score wins
// among helpers, but never against the first thread, whose line at that depth is printed.
TEST(ChooseThread, DeepestThenBetterScoreAndTheFirstThreadAtEqualDepth) {
    struct Case {
        std::vector<std::pair<int, int>> done;  // depth and score of each thread
        size_t chosen;
    };
    const Case cases[] = {
        {{{7, 10}}, 0},
        {{{7, 10}, {8, -40}}, 1},
        {{{7, 10}, {7, 90}}, 0},
        {{{7, 10}, {8, 5}, {8, 30}, {6, 200}}, 2},
        {{{7, 10}, {8, 30}, {8, 5}}, 1},
        {{{0, 0}, {0, 0}}, 0},
        {{{0, 0}, {3, -100}}, 1},
    };
    for (const auto& c : cases) {
        std::vector<CompletedDepth> done(c.done.size());
        for (size_t i = 0; i < done.size(); ++i) {
            done[i].depth = c.done[i].first;
            done[i].score = c.done[i].second;
        }
        EXPECT_EQ(choose_thread(done.data(), done.size()), c.chosen) << c.done.size() << " threads";
    }
}

TEST_F(Report, EmptyLineAndMateScore) {
    EXPECT_EQ(report(1, -32000, {}, false).substr(0, 38), "info depth 1 seldepth 0 score mate 0 t");
    std::string line = report(2, -32000, {}, false);
    EXPECT_EQ(line.substr(line.size() - 4), " pv\n");
    EXPECT_EQ(info.best_move, 0);
}

// Castling text depends on the position it is played in, so each move is written against
// the position reached by the moves before it: b1a1 is castling at the root, but not once
// the rook has left a1.
TEST_F(Report, MovesWrittenAgainstTheirOwnPosition) {
    position_from_fen(root, "1k6/8/8/8/8/8/8/RK6 w Q - 0 1");
    options.chess960 = false;
    std::string line = report(1, 0, {make_move(0, 8), make_move(57, 58), make_move(1, 0)}, false);
    EXPECT_NE(line.find(" pv a1a2 b8c8 b1a1\n"), std::string::npos) << line;
}

// One thread, a fixed depth: the driver and the search allocate nothing, and the same
// search twice visits the same nodes.
TEST_F(ControlTest, SearchAllocatesNothingAndRepeatsItself) {
    ASSERT_TRUE(workers_resize(1));
    ASSERT_TRUE(hash_resize(1));
    uint64_t totals[2];
    for (uint64_t& total : totals) {
        hash_clear();
        workers_clear();
        limits_reset();
        limits.depth = 6;
        ::testing::internal::CaptureStdout();
        emit("warm-up\n");
        allocations = 0;
        counting = true;
        total = search_go();
        counting = false;
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_NE(out.find("\nbestmove "), std::string::npos) << out;
    }
    EXPECT_GT(totals[0], 0u);
    EXPECT_EQ(totals[0], totals[1]);
}

TEST_F(ControlTest, ThreadedSearchAllocatesNothing) {
    ASSERT_TRUE(workers_resize(3));
    ASSERT_TRUE(hash_resize(1));
    limits_reset();
    limits.depth = 7;
    ::testing::internal::CaptureStdout();
    emit("warm-up\n");
    allocations = 0;
    counting = true;
    search_go();
    counting = false;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocations.load(), 0);
    ASSERT_TRUE(workers_resize(1));
}

}  // namespace
