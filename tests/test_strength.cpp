// UCI_LimitStrength with UCI_Elo, and the win/draw/loss odds of UCI_ShowWDL: the answers a
// GUI gets through the pipes, and the model's figures themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine_process.h"
#include "gen.h"
#include "position.h"
#include "notation.h"
#include "score.h"
#include "strength.h"
#include "wdl.h"

namespace {

using Lines = std::vector<std::string>;

const Lines LIMITED = {"setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 1350"};

std::string bestmove_of(const Lines& lines) {
    for (const std::string& l : lines)
        if (l.rfind("bestmove ", 0) == 0) return l.substr(9, l.find(' ', 9) - 9);
    return "";
}

// The engine plays both sides from the start for `plies` moves at this Elo, after "seed"
// when one is given; every answer must be a legal move of the position it was asked in.
Lines self_play(int elo, int plies, const std::string& seed, const std::string& go = "go wtime 3000 btime 3000") {
    EngineProcess e;
    e.send("setoption name UCI_LimitStrength value true");
    e.send("setoption name UCI_Elo value " + std::to_string(elo));
    if (!seed.empty()) e.send("seed " + seed);
    e.send("ucinewgame");
    Position pos;
    position_from_fen(pos, START_FEN);
    Lines moves;
    std::string line = "position startpos moves";
    for (int ply = 0; ply < plies; ++ply) {
        e.send(line);
        e.send(go);
        const std::string best = bestmove_of(e.read_until("bestmove"));
        if (best == "0000" || best.empty()) break;
        const Move m = move_parse_legal(pos, best.c_str(), false);
        EXPECT_NE(m, 0) << "illegal answer " << best << " after" << line;
        if (m == 0) break;
        Position next;
        position_play(next, pos, m);
        pos = next;
        moves.push_back(best);
        line += " " + best;
    }
    return moves;
}

TEST(Strength, LimitedAnswersAreLegalAtEverySetting) {
    struct Case { int elo, plies; };
    for (const Case& c : {Case{ELO_MIN, 60}, Case{2000, 16}, Case{2300, 6}, Case{ELO_MAX, 4}})
        EXPECT_EQ(int(self_play(c.elo, c.plies, "").size()), c.plies) << c.elo;
}

// Games differ from one to the next, and a seed makes one repeat move for move. A search that
// a clock or a node count ends may end at another point on the next run (the clock is read
// and the count polled between nodes); a depth ends it at the same point every time.
TEST(Strength, SeedRepeatsAGame) {
    const std::string go = "go depth 6";
    const Lines first = self_play(ELO_MIN, 40, "7", go);
    EXPECT_EQ(self_play(ELO_MIN, 40, "7", go), first);
    EXPECT_NE(self_play(ELO_MIN, 40, "8", go), first);
    EXPECT_EQ(run_engine({"seed", "seed x", "isready"}),
              (Lines{"info string seed needs a number", "info string seed needs a number", "readyok"}));
}

// The choice among the best moves never passes over a mate in one or a queen for nothing,
// whatever the random draw.
TEST(Strength, LowestSettingStillMatesAndTakesAFreeQueen) {
    struct Case { std::string position, move; };
    const Case cases[] = {
        {"position fen 6k1/5ppp/8/8/8/8/8/R6K w - - 0 1", "a1a8"},
        {"position fen r1b1kbnr/pppp1ppp/2n5/4q3/3P4/2N5/PPP1PPPP/R1BQKBNR w KQkq - 0 1", "d4e5"},
        {"position fen 2kr3r/ppp2ppp/2n5/8/8/1Pq5/P2B1PPP/R3K2R w KQ - 0 1", "d2c3"},
    };
    for (const Case& c : cases) {
        for (int seed = 1; seed <= 12; ++seed) {
            Lines input = LIMITED;
            input.insert(input.end(), {"seed " + std::to_string(seed), c.position, "go wtime 60000 btime 60000"});
            EXPECT_EQ(bestmove_of(run_engine(input)), c.move) << c.position << " seed " << seed;
        }
    }
}

// Skill Level 1 caps the depth at 1; with the limit on the Elo decides instead.
TEST(Strength, LimitTakesPrecedenceOverSkillLevel) {
    auto deepest = [](const std::string& limit) {
        int depth = 0;
        for (const std::string& l : run_engine({"setoption name Skill Level value 1",
                                                "setoption name UCI_LimitStrength value " + limit,
                                                "setoption name UCI_Elo value 2850", "go nodes 30000"}))
            if (l.rfind("info depth ", 0) == 0) depth = std::max(depth, std::stoi(l.substr(11)));
        return depth;
    };
    EXPECT_EQ(deepest("false"), 1);
    EXPECT_GT(deepest("true"), 4);
}

// The budget only adds a way to stop sooner: at the settings with the largest budgets (two
// lines; one line and about two million nodes, a second or more of search) a move time or a
// clock still ends the search when it would end one at full strength, long before 700 ms.
TEST(Strength, LimitNeverOutlastsTheClock) {
    for (int elo : {2200, 2449}) {
        for (const std::string go : {"go movetime 100", "go wtime 1000 btime 1000"}) {
            EngineProcess e;
            e.send("setoption name UCI_LimitStrength value true");
            e.send("setoption name UCI_Elo value " + std::to_string(elo));
            e.send("position startpos");
            EXPECT_LT(answer_ms(e, go), 700) << elo << " " << go;
        }
    }
}

// A longer clock buys a limited search more nodes (the settings were set at 10+0.1); at
// 10+0.1 itself, even with time gained on the increments, the budget is the setting's own.
TEST(Strength, LongerClockBuysNodes) {
    auto nodes = [](const std::string& go) {
        uint64_t last = 0;
        for (const std::string& l : run_engine({"setoption name UCI_LimitStrength value true",
                                                "setoption name UCI_Elo value 1800", "position startpos", go}))
            if (l.rfind("info depth ", 0) == 0) last = std::stoull(l.substr(l.find(" nodes ") + 7));
        return last;
    };
    const uint64_t short_clock = nodes("go wtime 10000 btime 10000 winc 100 binc 100");
    EXPECT_EQ(nodes("go wtime 14000 btime 14000 winc 100 binc 100"), short_clock);
    EXPECT_EQ(nodes("go movetime 5000"), short_clock);
    EXPECT_GT(nodes("go wtime 60000 btime 60000 winc 600 binc 600"), short_clock);
}

// With the limit off, UCI_Elo changes nothing: the same lines, the same nodes, the same answer.
TEST(Strength, EloAloneChangesNothing) {
    auto without_times = [](Lines lines) {
        for (std::string& l : lines) l = std::regex_replace(l, std::regex(" (time|nps) \\d+"), "");
        return lines;
    };
    const Lines search = {"position startpos moves e2e4", "go depth 9"};
    Lines withElo = {"setoption name UCI_Elo value 1500"};
    withElo.insert(withElo.end(), search.begin(), search.end());
    EXPECT_EQ(without_times(run_engine(withElo)), without_times(run_engine(search)));
}

// ---- win, draw and loss ----------------------------------------------------------------

TEST(Wdl, OddsSumToAThousandAndFollowTheScore) {
    for (int material = 0; material <= 80; material += 4) {
        Wdl previous = wdl_of(-MATE_BOUND + 1, material);
        for (int score = -MATE_BOUND + 1; score < MATE_BOUND; score += 37) {
            const Wdl w = wdl_of(score, material), mirrored = wdl_of(-score, material);
            ASSERT_EQ(w.win + w.draw + w.loss, 1000) << score << " " << material;
            ASSERT_TRUE(w.win >= 0 && w.draw >= 0 && w.loss >= 0) << score << " " << material;
            // The side to move's odds of a win are the other side's of a loss.
            ASSERT_EQ(w.win, mirrored.loss) << score << " " << material;
            ASSERT_GE(w.win, previous.win) << score << " " << material;
            ASSERT_LE(w.loss, previous.loss) << score << " " << material;
            previous = w;
        }
        EXPECT_EQ(wdl_of(0, material).win, wdl_of(0, material).loss);
        EXPECT_GT(wdl_of(0, material).draw, 0);
        EXPECT_GT(wdl_of(1000, material).win, 800) << material;  // five pawns up (half centipawns)
    }
    EXPECT_EQ(wdl_of(MATE - 1, 40).win, 1000);
    EXPECT_EQ(wdl_of(MATE_BOUND, 40).win, 1000);
    EXPECT_EQ(wdl_of(-MATE + 2, 40).loss, 1000);
}

const std::regex RESULT_LINE("info depth \\d+ seldepth \\d+( multipv \\d+)? score (cp|mate) (-?\\d+)"
                             "( lowerbound)?( wdl (\\d+) (\\d+) (\\d+))? time .*");

// Every result line of these searches carries the odds right after the score (and its bound)
// once the option is on; by default none does.
TEST(Wdl, ResultLinesCarryTheOddsOnlyWhenAskedFor) {
    const Lines searches[] = {
        {"position startpos", "go depth 9"},
        {"position fen 6k1/5ppp/8/8/8/8/8/R6K w - - 0 1", "go depth 4"},           // mate for us
        {"position fen 6k1/5ppp/8/8/8/8/8/R6K b - - 0 1", "go depth 4"},           // one up on us
        {"position fen 7k/8/8/8/8/8/8/KQ6 b - - 0 1", "go depth 6"},              // queen down
        {"position fen k7/8/1K6/8/8/8/8/7Q b - - 0 1", "go depth 4"},             // mated next move
        {"setoption name MultiPV value 3", "position startpos", "go depth 6"},
    };
    for (bool on : {true, false}) {
        // Each kind of line must have been seen, or the test no longer covers it.
        std::map<std::string, int> seen;
        for (const Lines& search : searches) {
            Lines input = search;
            if (on) input.insert(input.begin(), "setoption name UCI_ShowWDL value true");
            for (const std::string& l : run_engine(input)) {
                if (l.find(" score ") == std::string::npos) continue;
                std::smatch m;
                ASSERT_TRUE(std::regex_match(l, m, RESULT_LINE)) << l;
                const int s = std::stoi(m[3]);
                const bool mate = m[2] == "mate";
                ++seen[m[1].matched ? "multipv" : m[4].matched ? "lowerbound" : mate ? (s > 0 ? "mate" : "mated") : "cp"];
                ASSERT_EQ(m[5].matched, on) << l;
                if (!on) continue;
                const int w = std::stoi(m[6]), d = std::stoi(m[7]), loss = std::stoi(m[8]);
                EXPECT_EQ(w + d + loss, 1000) << l;
                if (mate) EXPECT_EQ(m[5].str(), s > 0 ? " wdl 1000 0 0" : " wdl 0 0 1000") << l;
                else if (s > 0) EXPECT_GT(w, loss) << l;
                else if (s < 0) EXPECT_LT(w, loss) << l;
                else EXPECT_EQ(w, loss) << l;
            }
        }
        for (const char* kind : {"cp", "lowerbound", "multipv", "mate", "mated"}) EXPECT_GT(seen[kind], 0) << kind;
    }
}

}  // namespace
