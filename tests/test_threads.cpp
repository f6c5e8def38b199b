// The search threads and the driver, seen the way a GUI sees them: through the pipes of
// the built engine.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

const std::regex InfoLine(
    "info depth (\\d+) seldepth \\d+ score (cp -?\\d+|mate -?\\d+)(?: lowerbound)? time (\\d+) nodes (\\d+) "
    "nps \\d+ hashfull (\\d+) pv"
    "( [a-h][1-8][a-h][1-8][nbrq]?)*");

bool is_info(const std::string& line) { return line.rfind("info depth ", 0) == 0; }
bool is_bestmove(const std::string& line) { return line.rfind("bestmove ", 0) == 0; }

int count_bestmoves(const std::vector<std::string>& lines) {
    return int(std::count_if(lines.begin(), lines.end(), is_bestmove));
}

int info_depth(const std::string& line) { return std::stoi(line.substr(11)); }

// Reads up to the answer to an isready: it must come, after exactly `bestmoves` bestmove lines.
void expect_readyok_after(EngineProcess& e, int bestmoves, int timeoutMs = 5000) {
    auto lines = e.read_until("readyok", timeoutMs);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "readyok");
    EXPECT_EQ(count_bestmoves(lines), bestmoves);
}

long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

void sleep_ms(int ms) { usleep(useconds_t(ms) * 1000); }

TEST(Threads, DepthOneGivesOneInfoLineThenBestmove) {
    auto lines = run_engine({"position startpos", "go depth 1"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], InfoLine)) << lines[0];
    EXPECT_EQ(info_depth(lines[0]), 1);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("bestmove [a-h][1-8][a-h][1-8]( ponder \\S+)?")))
        << lines[1];
}

TEST(Threads, TwoSearchesAnswerInOrder) {
    auto lines = run_engine({"position startpos", "go depth 1", "go depth 1"});
    std::vector<std::string> kinds;
    for (auto& l : lines) kinds.push_back(is_bestmove(l) ? "bestmove" : is_info(l) ? "info" : l);
    EXPECT_EQ(kinds, (std::vector<std::string>{"info", "bestmove", "info", "bestmove"}));
}

TEST(Threads, IsreadyAnsweredDuringInfiniteSearchAndStopEndsIt) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go infinite");
    sleep_ms(100);
    e.send("isready");
    expect_readyok_after(e, 0);
    sleep_ms(300);
    e.send("stop");
    auto rest = e.read_until("bestmove", 10000);
    ASSERT_FALSE(rest.empty());
    EXPECT_TRUE(is_bestmove(rest.back()));
    for (auto& l : rest) EXPECT_TRUE(is_bestmove(l) || std::regex_match(l, InfoLine)) << l;
    e.send("isready");
    auto after = e.read_until("readyok", 5000);
    EXPECT_EQ(after, (std::vector<std::string>{"readyok"}));  // no second bestmove
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// "stop" right behind "go" must not be lost to the driver clearing the flag late.
TEST(Threads, StopRightAfterGoIsNeverLost) {
    EngineProcess e;
    e.send("position startpos");
    for (int i = 0; i < 20; ++i) {
        e.send("go infinite");
        e.send("stop");
    }
    int bestmoves = 0;
    while (bestmoves < 20) {
        auto line = e.read_line(10000);
        if (!line) break;
        if (!is_bestmove(*line)) continue;
        ++bestmoves;
        // Even a search stopped before its first depth answers with a legal move.
        EXPECT_NE(*line, "bestmove 0000");
    }
    EXPECT_EQ(bestmoves, 20);
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Threads, QuitDuringInfiniteSearch) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go infinite");
    sleep_ms(200);
    e.send("quit");
    auto lines = e.read_all(10000);
    EXPECT_EQ(count_bestmoves(lines), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_bestmove(lines.back()));
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Threads, EndOfInputDuringInfiniteSearch) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go infinite");
    sleep_ms(200);
    e.close_input();
    auto lines = e.read_all(10000);
    EXPECT_EQ(count_bestmoves(lines), 1);
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Threads, EndOfInputWaitsForASearchWithLimits) {
    auto lines = run_engine({"position startpos", "go depth 5"});
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_bestmove(lines.back()));
    EXPECT_EQ(info_depth(lines[lines.size() - 2]), 5);
}

// A new "go" over a running infinite search must not wait for it forever.
TEST(Threads, GoOverARunningInfiniteSearch) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go infinite");
    sleep_ms(200);
    e.send("go depth 1");
    auto first = e.read_until("bestmove", 10000);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(is_bestmove(first.back()));
    auto second = e.read_until("bestmove", 10000);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(info_depth(second[0]), 1);
    EXPECT_TRUE(is_bestmove(second[1]));
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// A depth limit below 1 asks for no search: no info line, and no move.
TEST(Threads, DepthBelowOneAnswersTheNullMove) {
    for (const char* go : {"go depth 0", "go depth -3", "go depth x", "go depth 0 movetime 100"})
        EXPECT_EQ(run_engine({"position startpos", go}), std::vector<std::string>{"bestmove 0000"}) << go;
}

// The second "go infinite" stops the first (which has no limit to run out of) and runs until
// "stop": one bestmove each, in order, and nothing hangs.
TEST(Threads, InfiniteOverARunningInfiniteSearch) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go infinite");
    sleep_ms(100);
    e.send("go infinite");
    e.send("isready");
    expect_readyok_after(e, 1, 10000);
    sleep_ms(100);
    e.send("isready");
    auto during = e.read_until("readyok", 5000);
    EXPECT_EQ(count_bestmoves(during), 0);  // the second search runs on
    e.send("stop");
    auto second = e.read_until("bestmove", 10000);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(is_bestmove(second.back()));
    e.send("isready");
    EXPECT_EQ(e.read_until("readyok", 5000), std::vector<std::string>{"readyok"});
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// Plain "go", or a ponder search after "ponderhit" with no clock, has nothing to run out
// of but depth 127: a command that changes the search state stops it rather than waiting.
TEST(Threads, SearchesWithoutLimitsAreStoppedNotAwaited) {
    const std::vector<std::vector<std::string>> scripts = {
        {"go"},
        {"go infinite", "ponderhit"},
        {"go ponder", "ponderhit"},
    };
    for (const auto& script : scripts) {
        EngineProcess e;
        e.send("position startpos");
        for (auto& line : script) e.send(line);
        sleep_ms(200);
        e.send("go depth 1");
        auto first = e.read_until("bestmove", 10000);
        ASSERT_FALSE(first.empty()) << script[0];
        EXPECT_TRUE(is_bestmove(first.back())) << script[0];
        auto second = e.read_until("bestmove", 10000);
        ASSERT_EQ(second.size(), 2u) << script[0];
        e.close_input();
        EXPECT_EQ(e.read_all(5000), std::vector<std::string>{});
        EXPECT_EQ(e.wait_exit(), 0);
    }
}

TEST(Threads, EndOfInputDuringPlainGo) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go");
    sleep_ms(200);
    e.close_input();
    EXPECT_EQ(count_bestmoves(e.read_all(10000)), 1);
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Threads, PositionDuringAnInfiniteSearchEndsItFirst) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go infinite");
    sleep_ms(100);
    e.send("position startpos moves e2e4");
    e.send("go depth 1");
    auto first = e.read_until("bestmove", 10000);
    ASSERT_FALSE(first.empty());
    auto second = e.read_until("bestmove", 10000);
    ASSERT_EQ(second.size(), 2u);
    // The second search is Black's: its moves start on ranks 7 and 8.
    EXPECT_TRUE(std::regex_match(second[1], std::regex("bestmove [a-h][78][a-h][1-8].*"))) << second[1];
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Threads, CheckmatedRootAnswersAtOnce) {
    const char* mated = "position fen rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
    auto start = Clock::now();
    auto lines = run_engine({mated, "go wtime 100000 btime 100000"});
    EXPECT_LT(elapsed_ms(start), 5000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("info depth 1 seldepth 0 score mate 0 time \\d+ nodes \\d+ nps \\d+ hashfull \\d+ pv")))
        << lines[0];
    EXPECT_EQ(lines[1], "bestmove 0000");
}

TEST(Threads, StalematedRootAnswersAtOnce) {
    auto start = Clock::now();
    auto lines = run_engine({"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go"});
    EXPECT_LT(elapsed_ms(start), 5000);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "bestmove 0000");
}

// A stalemated root is a draw at every depth: each depth is reported, each with its one
// evaluation of the root and no moves, and only the mated root stops after depth 1.
TEST(Threads, StalematedRootReportsEveryDepth) {
    auto lines = run_engine({"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go depth 3"});
    ASSERT_EQ(lines.size(), 4u);
    for (int d = 1; d <= 3; ++d) {
        std::string expected = "info depth " + std::to_string(d) + " seldepth 0 score cp -10 time \\d+ nodes " +
                               std::to_string(d) + " nps \\d+ hashfull 0 pv";
        EXPECT_TRUE(std::regex_match(lines[size_t(d - 1)], std::regex(expected))) << lines[size_t(d - 1)];
    }
    EXPECT_EQ(lines[3], "bestmove 0000");
}

// An infinite search of a mated root waits for "stop" like any other.
TEST(Threads, CheckmatedRootUnderInfiniteWaitsForStop) {
    EngineProcess e;
    e.send("position fen rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    e.send("go infinite");
    sleep_ms(200);
    e.send("isready");
    auto lines = e.read_until("readyok", 5000);
    EXPECT_EQ(count_bestmoves(lines), 0);
    e.send("stop");
    EXPECT_EQ(e.read_until("bestmove", 5000).back(), "bestmove 0000");
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Threads, MoveTimeWithAClockRunsTheMoveTime) {
    EngineProcess e;
    e.send("position startpos");
    auto start = Clock::now();
    e.send("go movetime 400 wtime 100000 btime 100000");
    auto lines = e.read_until("bestmove", 20000);
    long long took = elapsed_ms(start);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_bestmove(lines.back()));
    EXPECT_GE(took, 250);  // 400 less the 60 ms buffer; not the first poll after depth 1
    EXPECT_LT(took, 10000);
    int deepest = 0;
    for (auto& l : lines) {
        if (is_info(l)) deepest = std::max(deepest, info_depth(l));
    }
    EXPECT_GT(deepest, 1);
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// The time spent pondering counts: with one move to go on a 2 s clock the budget runs from
// 1140 to 1940 ms after "go", so after 2100 ms of pondering it is spent and "ponderhit" ends
// the search at once. A clock restarted at "ponderhit" would search 1140 ms more at least.
TEST(Threads, PonderhitEndsByTheClock) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go ponder wtime 2000 btime 2000 movestogo 1");
    sleep_ms(2100);
    e.send("isready");
    auto during = e.read_until("readyok", 5000);
    EXPECT_EQ(count_bestmoves(during), 0);  // no limit applies while pondering
    EXPECT_LT(answer_ms(e, "ponderhit", 10000), 700);
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Threads, PonderhitAfterThePonderSearchRanOutOfDepths) {
    EngineProcess e;
    e.send("position startpos");
    e.send("go ponder depth 2");
    sleep_ms(300);
    e.send("isready");
    EXPECT_EQ(count_bestmoves(e.read_until("readyok", 5000)), 0);
    e.send("ponderhit");
    auto lines = e.read_until("bestmove", 5000);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_bestmove(lines.back()));
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// Every depth completes once: the last line of a depth is its completion, and after it
// only deeper lines follow (partial lines from inside a depth may come before).
TEST(Threads, FourThreadsReportEachDepthInOrder) {
    auto lines = run_engine({"setoption name Threads value 4", "position startpos", "go depth 10"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(count_bestmoves(lines), 1);
    EXPECT_TRUE(is_bestmove(lines.back()));
    std::map<int, size_t> last;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_info(lines[i])) continue;
        EXPECT_TRUE(std::regex_match(lines[i], InfoLine)) << lines[i];
        last[info_depth(lines[i])] = i;
    }
    ASSERT_EQ(last.size(), 10u);
    EXPECT_EQ(last.begin()->first, 1);
    EXPECT_EQ(last.rbegin()->first, 10);
    for (auto [depth, at] : last) {
        for (size_t i = at + 1; i < lines.size(); ++i) {
            if (is_info(lines[i])) {
                EXPECT_GT(info_depth(lines[i]), depth) << lines[i];
            }
        }
    }
}

// The moves of an info line's pv.
std::vector<std::string> pv_moves(const std::string& line) {
    std::vector<std::string> moves;
    size_t at = line.find(" pv");
    std::string rest = at == std::string::npos ? "" : line.substr(at + 3);
    for (size_t i = 0; i < rest.size();) {
        size_t next = rest.find(' ', i + 1);
        if (next == std::string::npos) next = rest.size();
        if (next > i + 1) moves.push_back(rest.substr(i + 1, next - i - 1));
        i = next;
    }
    return moves;
}

// With many threads the lines still read as one search: the first thread prints its depths
// (with the lines of a new best move inside a depth before each completion), a helper
// thread's deeper completed line may close them, and no line is ever shallower than one
// before it. The answer is the last line's move, with its second move to ponder on.
TEST(Threads, ManyThreadsReportOneDeepeningAndAnswerWithItsLastLine) {
    struct Case {
        int threads;
        std::vector<std::string> go;  // the search, and what ends it
        int pause_ms;
    };
    const Case cases[] = {
        {8, {"go depth 12"}, 0},
        {8, {"go movetime 300"}, 0},
        {8, {"go infinite", "stop"}, 400},
        {8, {"go ponder wtime 3000 btime 3000", "ponderhit"}, 300},
        {3, {"go wtime 2000 btime 2000 winc 20 binc 20"}, 0},
    };
    const char* positions[] = {
        "position startpos",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    };
    for (const auto& c : cases) {
        for (const char* position : positions) {
            SCOPED_TRACE(std::to_string(c.threads) + " threads, " + c.go[0] + ", " + position);
            EngineProcess e;
            e.send("setoption name Threads value " + std::to_string(c.threads));
            e.send(position);
            e.send(c.go[0]);
            for (size_t i = 1; i < c.go.size(); ++i) {
                sleep_ms(c.pause_ms);
                e.send(c.go[i]);
            }
            auto lines = e.read_until("bestmove", 30000);
            ASSERT_FALSE(lines.empty());
            ASSERT_TRUE(is_bestmove(lines.back())) << lines.back();
            std::string last;
            int depth = 0;
            for (size_t i = 0; i + 1 < lines.size(); ++i) {
                // A slow run (a sanitizer build) also prints progress and current-move lines.
                const std::string& l = lines[i];
                if (l.rfind("info nodes ", 0) == 0 || l.find(" currmove ") != std::string::npos) continue;
                ASSERT_TRUE(std::regex_match(l, InfoLine)) << l;
                EXPECT_GE(info_depth(l), depth) << l;
                depth = info_depth(l);
                last = l;
            }
            ASSERT_FALSE(last.empty());
            std::vector<std::string> pv = pv_moves(last);
            ASSERT_FALSE(pv.empty()) << last;
            std::string expected = "bestmove " + pv[0] + (pv.size() > 1 ? " ponder " + pv[1] : "");
            EXPECT_EQ(lines.back(), expected) << last;
            e.send("quit");
            EXPECT_EQ(e.wait_exit(), 0);
        }
    }
}

// Processor time of a whole engine run that searches until the node total reaches a limit.
double cpu_for_nodes(int threads, long nodes) {
    EngineProcess e;
    e.send("setoption name Threads value " + std::to_string(threads));
    e.send("position startpos");
    e.send("go nodes " + std::to_string(nodes));
    e.read_until("bestmove", 60000);
    e.send("quit");
    e.wait_exit(20000);
    return e.cpu_seconds();
}

// The node limit is met by the total over all threads, so four threads spend about the
// processor time of one on the same limit; counting only one thread would cost four times
// as much. Processor time, unlike wall time, does not depend on how busy the machine is.
TEST(Threads, NodesCountEveryThread) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's own cost blurs the comparison";
#endif
    const long limit = 1500000;
    double one = cpu_for_nodes(1, limit);
    double four = cpu_for_nodes(4, limit);
    EXPECT_GT(one, 0.05);
    EXPECT_LT(four, one * 2.5) << "processor seconds: one thread " << one << ", four " << four;
}

// A clock of a few milliseconds without increment: each answer comes well within it
// (the driver used to look at the clock only every 5 ms). Medians, as the machine is shared.
TEST(Threads, LowClockAnswersWithinTheClock) {
    EngineProcess e;
    e.send("isready");
    ASSERT_EQ(e.read_line(), "readyok");
    const char* positions[] = {"position startpos",
                               "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"};
    std::vector<long long> micros;
    for (int i = 0; i < 30; ++i) {
        e.send(positions[i % 2]);
        auto start = Clock::now();
        e.send("go wtime 3 btime 3");
        auto lines = e.read_until("bestmove", 5000);
        micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
        ASSERT_FALSE(lines.empty());
        ASSERT_TRUE(is_bestmove(lines.back()));
        EXPECT_NE(lines.back(), "bestmove 0000");
    }
    // Under a sanitizer the answers are still checked, but its own cost is not the engine's.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    std::sort(micros.begin(), micros.end());
    EXPECT_LT(micros[micros.size() / 2], 3000);
    EXPECT_LT(micros[micros.size() * 3 / 4], 3000);
#endif
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// Many more search threads than processors (64 for each one this process may use, at most
// 1024): each answer to a 200 ms move time still comes within one and a half seconds. It used
// to take seconds on 15 processors: the helpers already started searched, and took the
// processors from the thread starting the rest, and the first search of each thread remapped
// the pages of its worker record.
TEST(Threads, ManyMoreThreadsThanProcessorsStillAnswerInTime) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's own cost for a thousand threads is not the engine's";
#endif
    cpu_set_t usable;
    const unsigned processors =
        sched_getaffinity(0, sizeof usable, &usable) == 0 ? unsigned(std::max(1, CPU_COUNT(&usable))) : 1u;
    const unsigned threads = std::min(1024u, 64 * processors);
    EngineProcess e;
    e.send("setoption name Threads value " + std::to_string(threads));
    e.send("isready");
    expect_readyok_after(e, 0, 30000);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::to_string(threads) + " threads, search " + std::to_string(i + 1));
        e.send(i % 2 ? "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
                     : "position startpos");
        EXPECT_LT(answer_ms(e, "go movetime 200", 60000), 1500);
    }
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// A command that waits for a search with limits of its own does not block the loop: stop
// ends that search, quit ends it and the engine; the waiting command then acts.
TEST(Threads, WaitingCommandStillSeesStopAndQuit) {
    {
        EngineProcess e;
        e.send("go depth 20");
        e.send("setoption name Hash value 1");
        e.send("stop");
        e.send("isready");
        // The replies keep the order of the commands: the stopped search's bestmove, then readyok.
        expect_readyok_after(e, 1);
        e.send("uci");
        auto uci = e.read_until("uciok", 5000);
        EXPECT_NE(std::find(uci.begin(), uci.end(), "option name Hash type spin default 1 min 1 max 1048576"),
                  uci.end());
        e.send("quit");
        EXPECT_EQ(e.wait_exit(), 0);
    }
    {
        EngineProcess e;
        e.send("go depth 30");
        e.send("ucinewgame");
        e.send("quit");
        auto start = Clock::now();
        EXPECT_EQ(count_bestmoves(e.read_all(5000)), 1);
        EXPECT_EQ(e.wait_exit(5000), 0);
        EXPECT_LT(elapsed_ms(start), 5000);
    }
}

// Commands written at once, as a script writes them, with isready last: its readyok comes
// after the replies of every command before it, however long they wait for a search. The
// one reply that may follow it is the bestmove of a search still running (dropped here).
TEST(Threads, ReadyokComesAfterTheRepliesOfEveryCommandBeforeIt) {
    struct Case {
        Lines input, replies;  // replies: the lines that are not search reports
        bool lastSearchRuns;
    };
    const Case cases[] = {
        {{"go nodes 125", "go movetime 16", "foo", "isready"},
         {"bestmove", "unknown command: foo", "readyok"}, true},
        {{"go movetime 300", "position startpos moves e2e4", "d", "isready"},
         {"bestmove", "r n b q k b n r", "p p p p p p p p", ". . . . . . . .", ". . . . . . . .",
          ". . . . P . . .", ". . . . . . . .", "P P P P . P P P", "R N B Q K B N R",
          "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0", "readyok"}, false},
        // stop acts at once, and the waiting commands' replies still come before readyok.
        {{"go depth 30", "setoption name Hash value 1", "foo", "stop", "isready"},
         {"bestmove", "unknown command: foo", "readyok"}, false},
        {{"go movetime 200", "ucinewgame", "foo", "isready"}, {"bestmove", "unknown command: foo", "readyok"}, false},
        {{"go nodes 2000", "go nodes 2000", "perft 1", "isready", "go nodes 2000", "isready"},
         {"bestmove", "bestmove", "20", "readyok", "readyok"}, true},
    };
    for (const Case& c : cases) {
        std::string script;
        for (const std::string& l : c.input) script += (script.empty() ? "" : "\n") + l;
        EngineProcess e;
        auto start = Clock::now();
        e.send(script);
        Lines out;
        for (size_t n = std::count(c.input.begin(), c.input.end(), "isready"); n > 0; --n) {
            Lines part = e.read_until("readyok", 5000);
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_LT(elapsed_ms(start), 5000) << c.input[0];
        e.send("quit");
        Lines rest = e.read_all(5000);
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(e.wait_exit(), 0);
        std::erase_if(out, is_info);
        if (c.lastSearchRuns) {
            auto last = std::find_if(out.rbegin(), out.rend(), is_bestmove);
            ASSERT_NE(last, out.rend()) << c.input[0];
            out.erase(std::next(last).base());
        }
        for (std::string& l : out) if (is_bestmove(l)) l = "bestmove";
        EXPECT_EQ(out, c.replies) << c.input[0];
    }
}

// A stop or ponderhit acted on while a "go" waits still reaches the search of that go: a
// ponder search started after the wait ends by its clock once the ponderhit is its turn.
TEST(Threads, StopAndPonderhitWhileAGoWaitsReachItsSearchToo) {
    {
        EngineProcess e;
        e.send("go depth 30");
        e.send("go infinite");
        e.send("stop");
        EXPECT_EQ(count_bestmoves(e.read_until("bestmove", 5000)), 1);
        EXPECT_EQ(count_bestmoves(e.read_until("bestmove", 5000)), 1);
        e.send("quit");
        EXPECT_EQ(e.wait_exit(), 0);
    }
    {
        EngineProcess e;
        e.send("go movetime 500");
        e.send("go ponder wtime 300 btime 300");
        e.send("ponderhit");
        e.send("isready");
        // The readyok waits behind the waiting go, which starts its search once the first ends.
        expect_readyok_after(e, 1);
        EXPECT_EQ(count_bestmoves(e.read_until("bestmove", 5000)), 1);  // by its clock
        e.send("quit");
        EXPECT_EQ(e.wait_exit(), 0);
    }
}

}  // namespace
