// The endgame tables in the search, as a GUI sees them: the scores and moves of searches from
// positions the tables cover, tbhits, the fifty-move rule at the root, and nothing changed
// without tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

// The copies the prober's tests use, and a second folder with a table they leave out, so that
// every capture from these positions finds its table.
const std::string TABLES = std::string(DATA_DIR) + "/syzygy:" + DATA_DIR + "/syzygy-extra";

struct Search {
    std::vector<std::string> info;  // the "info depth" lines
    std::string bestmove;
};

Search search(const std::vector<std::string>& setup, const std::string& go) {
    EngineProcess engine;
    for (const std::string& line : setup) engine.send(line);
    engine.send(go);
    Search result;
    for (const std::string& line : engine.read_until("bestmove", 60000)) {
        if (line.rfind("info depth", 0) == 0) result.info.push_back(line);
        if (line.rfind("bestmove", 0) == 0) result.bestmove = line.substr(9, line.find(' ', 9) - 9);
    }
    engine.send("quit");
    return result;
}

std::string word_after(const std::string& line, const std::string& word) {
    size_t at = line.find(" " + word + " ");
    if (at == std::string::npos) return "";
    at += word.size() + 2;
    size_t end = line.find(' ', line.find(' ', at) + 1);
    return line.substr(at, end - at);
}

// The line without the fields that depend on the clock.
std::string timeless(std::string line) {
    for (const char* field : {" time ", " nps "}) {
        size_t at = line.find(field);
        if (at == std::string::npos) continue;
        size_t end = line.find(' ', at + std::string(field).size());
        line.erase(at, end - at);
    }
    return line;
}

std::vector<std::string> with_tables(const std::string& fen, const std::vector<std::string>& more = {}) {
    std::vector<std::string> setup = {"setoption name SyzygyPath value " + TABLES};
    setup.insert(setup.end(), more.begin(), more.end());
    setup.push_back("position fen " + fen);
    return setup;
}

}  // namespace

// A table win shows as a large centipawn score, never as a mate the search has not found; a
// mate it has found stands; a draw the evaluation thinks is won shows as 0.
TEST(Endgame, TableResultsAreTheScores) {
    struct Case {
        const char* fen;
        const char* score;
        const char* withoutTables;  // "" for any score but the one with tables
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/3r4/1K3Q2 w - - 0 1", "cp 15930", ""},  // KQvKR, won
        {"8/8/8/4k3/8/8/3r4/1K3Q2 b - - 0 1", "cp -15930", ""},  // lost for the side to move
        {"8/8/8/3k4/8/8/2r4Q/K7 b - - 0 1", "cp 15930", ""},  // the rook takes the queen
        {"8/8/4k3/8/2b5/8/3RK3/8 w - - 0 1", "cp 0", "cp 1"},  // KRvKB, drawn (rook up)
        // Five pieces, more than the tables: the capture into KQvKR is probed in the search.
        {"8/8/p7/4k3/2Q5/8/3r4/1K6 w - - 0 1", "cp 15930", ""},
        {"k7/8/1K6/8/8/8/8/6Q1 w - - 0 1", "mate 1", "mate 1"},  // a mate found is played
    };
    for (const Case& c : cases) {
        Search with = search(with_tables(c.fen), "go depth 8");
        ASSERT_FALSE(with.info.empty()) << c.fen;
        EXPECT_EQ(word_after(with.info.back(), "score"), c.score) << c.fen;
        EXPECT_NE(with.info.back().find(" tbhits "), std::string::npos) << c.fen;
        Search without = search({std::string("position fen ") + c.fen}, "go depth 8");
        std::string plain = word_after(without.info.back(), "score");
        if (*c.withoutTables == 0) EXPECT_NE(plain, c.score) << c.fen;
        else if (std::string(c.withoutTables) == "mate 1") EXPECT_EQ(plain, c.score) << c.fen;
        else EXPECT_GT(std::stoi(plain.substr(3)), 0) << c.fen;  // the evaluation's rook
    }
}

// With a high half-move clock only the moves that reach the next capture or pawn move in time
// keep the win; without the tables the search plays another (checked: each of these).
TEST(Endgame, RootKeepsTheWinWithinTheFiftyMoveRule) {
    struct Case {
        const char* fen;
        std::vector<std::string> keep;
    };
    const Case cases[] = {
        {"1k6/6K1/8/8/4Q3/8/8/3r4 w - - 74 80", {"g7f6", "g7f7"}},
        {"8/8/8/7k/3K4/8/1r6/6Q1 w - - 80 80", {"g1d1"}},
        {"8/6r1/1K1k4/8/8/1Q6/8/8 w - - 60 80", {"b3d3"}},
    };
    for (const Case& c : cases) {
        Search s = search(with_tables(c.fen), "go depth 10");
        EXPECT_NE(std::find(c.keep.begin(), c.keep.end(), s.bestmove), c.keep.end()) << c.fen << ": " << s.bestmove;
        EXPECT_EQ(word_after(s.info.back(), "score"), "cp 15930") << c.fen;
    }
}

// Past the rule's reach a win is a draw, unless Syzygy50MoveRule is off.
TEST(Endgame, FiftyMoveRuleOptionDecidesALateWin) {
    const char* fen = "8/8/8/7k/3K4/8/1r6/6Q1 w - - 90 80";  // 19 plies to the capture, 10 left
    EXPECT_EQ(word_after(search(with_tables(fen), "go depth 6").info.back(), "score"), "cp 0");
    Search off = search(with_tables(fen, {"setoption name Syzygy50MoveRule value false"}), "go depth 6");
    EXPECT_EQ(word_after(off.info.back(), "score"), "cp 15930");
}

// searchmoves narrows the moves the tables keep; MultiPV shows as many of them as asked.
TEST(Endgame, SearchmovesAndMultiPV) {
    const char* won = "8/8/8/4k3/8/8/3r4/1K3Q2 w - - 0 1";
    // f1f4 keeps the win, b1a1 too; the search plays the one it is given.
    EXPECT_EQ(search(with_tables(won), "go depth 6 searchmoves b1a1").bestmove, "b1a1");
    Search lines = search(with_tables(won, {"setoption name MultiPV value 3"}), "go depth 6");
    int last = 0;
    for (const std::string& line : lines.info)
        if (line.find(" depth 6 ") != std::string::npos) {
            ++last;
            EXPECT_EQ(word_after(line, "score"), "cp 15930") << line;
        }
    EXPECT_EQ(last, 3);
}

// Without tables, and with tables but a probe limit of 0, the lines are those of a build
// without tablebase support: no tbhits, the same scores, moves and node counts.
TEST(Endgame, NoTablesNoChange) {
    const char* fen = "8/8/8/4k3/8/8/3r4/1K3Q2 w - - 0 1";
    Search plain = search({std::string("position fen ") + fen}, "go depth 9");
    Search unloaded = search({"setoption name SyzygyPath value " + TABLES, "setoption name SyzygyPath value <empty>",
                              std::string("position fen ") + fen}, "go depth 9");
    Search limited = search(with_tables(fen, {"setoption name SyzygyProbeLimit value 0"}), "go depth 9");
    ASSERT_EQ(plain.info.size(), limited.info.size());
    ASSERT_EQ(plain.info.size(), unloaded.info.size());
    for (size_t i = 0; i < plain.info.size(); ++i) {
        EXPECT_EQ(plain.info[i].find("tbhits"), std::string::npos);
        EXPECT_EQ(timeless(limited.info[i]), timeless(plain.info[i]));
        EXPECT_EQ(timeless(unloaded.info[i]), timeless(plain.info[i]));
    }
}

// Every thread's probes count: with four threads the hits only grow from line to line.
TEST(Endgame, TbhitsAddUpOverThreads) {
    Search s = search(with_tables("8/8/8/4k3/8/8/3r4/1K3Q2 w - - 0 1", {"setoption name Threads value 4"}),
                      "go depth 12");
    uint64_t previous = 0;
    for (const std::string& line : s.info) {
        std::string hits = word_after(line, "tbhits");
        ASSERT_FALSE(hits.empty()) << line;
        uint64_t n = std::stoull(hits.substr(0, hits.find(' ')));
        EXPECT_GE(n, previous) << line;
        previous = n;
    }
    EXPECT_GT(previous, 0u);
}

// The table options as uci shows them after setoption: values clamped to their ranges.
TEST(Endgame, OptionsClampAndShow) {
    struct Case {
        const char* set;
        const char* shown;
    };
    const Case cases[] = {
        {"SyzygyProbeDepth value 5", "SyzygyProbeDepth type spin default 5 min 1 max 127"},
        {"SyzygyProbeDepth value 0", "SyzygyProbeDepth type spin default 1 min 1 max 127"},
        {"SyzygyProbeDepth value 999", "SyzygyProbeDepth type spin default 127 min 1 max 127"},
        {"SyzygyProbeLimit value 9", "SyzygyProbeLimit type spin default 7 min 0 max 7"},
        {"SyzygyProbeLimit value -1", "SyzygyProbeLimit type spin default 0 min 0 max 7"},
        {"Syzygy50MoveRule value false", "Syzygy50MoveRule type check default false"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out = run_engine({std::string("setoption name ") + c.set, "uci"});
        EXPECT_NE(std::find(out.begin(), out.end(), std::string("option name ") + c.shown), out.end()) << c.set;
    }
}
