// The tablebase prober on copies of small tables (tests/data/syzygy): values of known
// positions, the probing rules, damaged files, and the option and "d" line as a GUI sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "gen.h"
#include "position.h"
#include "syzygy.h"
#include "tbfile.h"

namespace {

const std::string TABLES = DATA_DIR "/syzygy";

Position from_fen(const char* fen) {
    Position p;
    std::string error;
    EXPECT_TRUE(position_read_fen(p, fen, error)) << fen << ": " << error;
    return p;
}

// Every test loads what it needs and leaves nothing loaded behind it.
class Syzygy : public ::testing::Test {
protected:
    void SetUp() override {
        TbLoad load = tb_load(TABLES);
        ASSERT_EQ(load.tables, 11);
        ASSERT_EQ(load.dtzTables, 11);
        ASSERT_EQ(load.largest, 4);
        ASSERT_TRUE(load.problems.empty()) << load.problems[0];
    }
    void TearDown() override { tb_load(""); }
};

struct Known {
    const char* fen;
    int wdl, dtz;
};

// The worked examples of the format's description: each takes another path through the
// index (three leading pieces, the king pair, the diagonal cases, pawns led by either
// colour, a symmetric table), the decoder, the DTZ maps, and the captures-first and
// en-passant rules.
constexpr Known WORKED[] = {
    {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", TB_LOSS, -14},
    {"8/8/8/8/3k4/8/1K5B/5B2 w - - 0 1", TB_WIN, 28},
    {"8/8/8/2b5/8/5k2/6R1/3K4 b - - 0 1", TB_DRAW, 0},
    {"8/7k/8/P7/8/2K5/p7/8 b - - 0 1", TB_WIN, 1},
    {"8/6K1/8/8/2Q5/8/6k1/7r w - - 0 1", TB_WIN, 27},
    {"8/5K2/6q1/8/7k/8/8/6b1 w - - 0 1", TB_DRAW, 0},
    {"8/7k/8/3pP3/8/8/8/5K2 w - d6 0 1", TB_WIN, 1},
    {"8/7k/8/3pP3/8/8/8/5K2 w - - 0 1", TB_DRAW, 0},
};

void expect_values(const Known& k) {
    Position pos = from_fen(k.fen);
    int wdl = 99, dtz = 999;
    ASSERT_TRUE(tb_probe_wdl(pos, wdl)) << k.fen;
    ASSERT_TRUE(tb_probe_dtz(pos, dtz)) << k.fen;
    EXPECT_EQ(wdl, k.wdl) << k.fen;
    EXPECT_EQ(dtz, k.dtz) << k.fen;
}

TEST_F(Syzygy, WorkedExamples) {
    for (const Known& k : WORKED) expect_values(k);
}

TEST_F(Syzygy, MissingTableIsReportedNotGuessed) {
    // Rxb5 leads to KRvK, whose files are not among the copies.
    Position pos = from_fen("8/8/8/1b6/8/5k2/1R6/3K4 w - - 0 1");
    int wdl, dtz;
    EXPECT_FALSE(tb_probe_wdl(pos, wdl));
    EXPECT_FALSE(tb_probe_dtz(pos, dtz));
    EXPECT_EQ(tb_describe(pos), "Tablebase: unknown (KRvK.rtbw missing)");
    Move moves[MAX_MOVES];
    int values[MAX_MOVES];
    int n = generate_legal(pos, moves);
    EXPECT_FALSE(tb_root_values(pos, moves, n, values));
}

TEST_F(Syzygy, PositionsTheTablesDoNotCover) {
    int wdl;
    // A castling right, and five pieces.
    EXPECT_FALSE(tb_probe_wdl(from_fen("8/8/8/8/8/2k5/8/R3K2Q w K - 0 1"), wdl));
    EXPECT_FALSE(tb_probe_wdl(from_fen("8/8/8/8/8/2k5/8/RQ2K2Q w - - 0 1"), wdl));
    EXPECT_EQ(tb_describe(from_fen("8/8/8/8/8/2k5/8/RQ2K2Q w - - 0 1")), "");
    // Two kings need no file.
    ASSERT_TRUE(tb_probe_wdl(from_fen("8/8/8/8/8/2k5/8/4K3 w - - 0 1"), wdl));
    EXPECT_EQ(wdl, TB_DRAW);
}

}  // namespace
