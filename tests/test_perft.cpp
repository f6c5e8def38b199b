// Leaf counts of the perft suites, and the generation order that perft's divide lines show.
//
// Normal runs take each position to the deepest listed depth of at most two million leaves.
// PERFT_FULL=1 takes every listed depth (tools/perft_suite.sh runs the shards in parallel).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "gen.h"
#include "notation.h"
#include "suite_data.h"
#include "uci.h"

namespace {

bool full_run() {
    const char* v = std::getenv("PERFT_FULL");
    return v && *v && *v != '0';
}

std::string move_list_text(const Position& pos) {
    Move list[MAX_MOVES];
    int n = generate_legal(pos, list);
    std::string text;
    for (int i = 0; i < n; i++) {
        char buffer[6];
        move_to_text(pos, list[i], buffer, options.chess960);
        if (i) text += ' ';
        text += buffer;
    }
    return text;
}

Position from_fen(const char* fen) {
    Position p;
    position_from_fen(p, fen);
    return p;
}

struct Chess960Mode {
    bool saved = options.chess960;
    explicit Chess960Mode(bool on) { options.chess960 = on; }
    ~Chess960Mode() { options.chess960 = saved; }
};

struct Shard {
    const char* file;
    int index, count;
};

// Readable and the same on every build: ctest names a test after its parameter's text.
void PrintTo(const Shard& s, std::ostream* out) {
    *out << s.file << " shard " << s.index << " of " << s.count;
}
std::string shard_name(const ::testing::TestParamInfo<Shard>& info) {
    return "shard" + std::to_string(info.param.index) + "of" + std::to_string(info.param.count);
}

class PerftSuite : public ::testing::TestWithParam<Shard> {};

TEST_P(PerftSuite, LeafCountsMatch) {
    const Shard shard = GetParam();
    const auto suite = read_suite(shard.file);
    ASSERT_FALSE(suite.empty()) << "cannot read " << shard.file;
    const uint64_t limit = full_run() ? UINT64_MAX : 2'000'000;
    for (size_t i = size_t(shard.index); i < suite.size(); i += size_t(shard.count)) {
        Position pos = from_fen(suite[i].fen.c_str());
        for (auto [depth, expected] : suite[i].counts) {
            if (expected > limit) continue;
            // Without the full run only the deepest depth within the limit is worth its time.
            bool deeper = false;
            for (auto [d, n] : suite[i].counts) deeper |= d > depth && n <= limit;
            if (deeper && !full_run()) continue;
            EXPECT_EQ(perft(pos, depth), expected) << suite[i].fen << " depth " << depth;
        }
    }
}

// PERFT_SHARDS splits each suite further, for a full run across many processors.
std::vector<Shard> shards(const char* file, int count) {
    if (const char* v = std::getenv("PERFT_SHARDS")) count = std::max(count, std::atoi(v));
    std::vector<Shard> v;
    for (int i = 0; i < count; i++) v.push_back({file, i, count});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Standard, PerftSuite, ::testing::ValuesIn(shards("standard.epd", 2)), shard_name);
INSTANTIATE_TEST_SUITE_P(Chess960, PerftSuite, ::testing::ValuesIn(shards("chess960.epd", 8)), shard_name);

TEST(Perft, DepthZeroAndMatesCountAsDefined) {
    Position start = from_fen(START_FEN);
    EXPECT_EQ(perft(start, 0), 1u);
    EXPECT_EQ(perft(start, -3), 1u);
    Position mated = from_fen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
    Position stalemate = from_fen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    for (int depth = 1; depth <= 3; depth++) {
        EXPECT_EQ(perft(mated, depth), 0u);
        EXPECT_EQ(perft(stalemate, depth), 0u);
    }
}

TEST(Generation, StartPositionOrder) {
    EXPECT_EQ(move_list_text(from_fen(START_FEN)),
              "a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4 "
              "b1a3 b1c3 g1f3 g1h3");
}

TEST(Generation, PromotionsComeInQueenRookBishopKnightOrder) {
    Position pos = from_fen("3n1n2/4P3/8/8/8/8/8/k6K w - - 0 1");
    Move list[MAX_MOVES];
    std::string with, without;
    char text[6];
    for (Move* m = list; m < generate_pawn_moves(pos, list, ~pos.colourBB[WHITE], true); m++) {
        move_to_text(pos, *m, text, options.chess960);
        with += text + std::string(" ");
    }
    for (Move* m = list; m < generate_pawn_moves(pos, list, ~pos.colourBB[WHITE], false); m++) {
        move_to_text(pos, *m, text, options.chess960);
        without += text + std::string(" ");
    }
    EXPECT_EQ(with, "e7d8q e7d8r e7d8b e7d8n e7e8q e7e8r e7e8b e7e8n e7f8q e7f8r e7f8b e7f8n ");
    EXPECT_EQ(without, "e7d8q e7e8q e7f8q ");
}

TEST(Generation, LegalMoveLists) {
    struct Case {
        const char* fen;
        const char* moves;
    } cases[] = {
        // double check: king steps only
        {"4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1", "e1e2 e1f2"},
        // knight check: capture it or step away, never block
        {"4k3/8/8/8/8/3n4/8/R3KB2 w - - 0 1", "e1d1 e1d2 e1e2 f1d3"},
        // rook check along the rank: block on every square between, or step off the line
        {"4k3/8/8/8/8/8/1N2B3/r3K3 w - - 0 1", "e1d2 e1f2 b2d1 e2d1"},
        // pinned bishop keeps to the pin line and may take the pinner
        {"4k3/8/8/1b6/8/3B4/8/5K2 w - - 0 1", "f1e1 f1g1 f1e2 f1f2 f1g2 d3e2 d3c4 d3b5"},
        // pinned knight has no move
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "e1d1 e1f1 e1d2 e1f2"},
        // en passant that would open the fifth rank to the rook is illegal
        {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5e6 a5a4 a5b4 a5b5 a5a6 a5b6"},
        // the same capture with the rook gone is legal, and comes with the captures
        {"8/8/8/K2pP3/8/8/8/7k w - d6 0 1", "e5d6 e5e6 a5a4 a5b4 a5b5 a5a6 a5b6"},
        // in check by a pawn other than the one that just advanced two squares: taking that
        // one en passant leaves the check
        {"k7/6p1/8/4Pp2/8/8/PPPP1PPp/RNBQNBKR w KQkq f6 0 1", "g1h2 h1h2"},
        // the checking pawn is the one that advanced two squares: en passant answers it
        {"8/8/8/3pP3/4K3/8/8/7k w - d6 0 1", "e4d3 e4e3 e4f3 e4d4 e4f4 e4d5 e4f5 e5d6"},
        // a FEN may have en passant block a bishop's check, and then it is an answer too
        {"1K6/8/8/2Ppb3/8/8/8/7k w - d6 0 1", "b8a7 b8b7 b8a8 b8c8 c5d6"},
        // pinned pawns: along the file they push, on the diagonal they only take the pinner
        {"4r2k/8/8/8/8/2b5/3PP3/4K3 w - - 0 1", "d2c3 e2e3 e2e4 e1d1 e1f1 e1f2"},
        {"2b4k/1P6/K7/8/8/8/8/8 w - - 0 1", "b7c8q b7c8r b7c8b b7c8n a6a5 a6b5 a6b6 a6a7"},
    };
    for (const Case& c : cases) {
        Position pos = from_fen(c.fen);
        EXPECT_EQ(move_list_text(pos), c.moves) << c.fen;
        // perft's last ply counts these moves without listing them
        EXPECT_EQ(count_legal(pos), int(std::count(c.moves, c.moves + std::strlen(c.moves), ' ')) + 1) << c.fen;
    }
}

TEST(Generation, CastlingNeedsFreeAndSafePaths) {
    Chess960Mode off(false);
    struct Case {
        const char* fen;
        bool kingside, queenside;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
        {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", false, false},      // pieces on the paths
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},           // no rights
        {"r3k2r/8/8/8/8/8/5p2/R3K2R w KQkq - 0 1", false, false},      // in check
        {"r3k2r/8/8/8/8/8/6p1/R3K2R w KQkq - 0 1", false, true},       // f1 attacked
        {"r3k2r/8/8/8/8/8/1p6/R3K2R w KQkq - 0 1", true, false},       // c1 attacked
        {"r3k2r/8/8/8/8/8/p7/R3K2R w KQkq - 0 1", true, true},         // only b1 attacked: the king does not cross it
    };
    for (const Case& c : cases) {
        Position pos = from_fen(c.fen);
        std::string moves = move_list_text(pos);
        EXPECT_EQ(moves.find("e1g1") != std::string::npos, c.kingside) << c.fen;
        EXPECT_EQ(moves.find("e1c1") != std::string::npos, c.queenside) << c.fen;
        Move list[MAX_MOVES];
        EXPECT_EQ(count_legal(pos), generate_legal(pos, list)) << c.fen;
    }
}

TEST(Generation, Chess960CastlingWithPinnedRookIsRejected) {
    Position pos = from_fen("4k3/8/8/8/8/8/8/rRK5 w B - 0 1");
    Move list[MAX_MOVES];
    Move* end = generate_castlings(pos, list);
    ASSERT_EQ(end - list, 1);
    EXPECT_EQ(list[0], make_move(2, 1));
    EXPECT_FALSE(move_is_legal(pos, pinned_pieces(pos), list[0]));
    EXPECT_EQ(count_legal(pos), generate_legal(pos, list));
}

// Rights a FEN gives to a king off its first rank stay in the key but never make a move:
// castling from d2 would land on c1, the square of a plain king step.
TEST(Generation, CastlingRightsOfAKingOffItsRankMakeNoMove) {
    Chess960Mode off(false);
    const char* cases[][2] = {
        {"4k3/8/8/8/8/8/3K4/R6R w KQ - 0 1", "4k3/8/8/8/8/8/3K4/R6R w - - 0 1"},
        {"r6r/2k5/8/8/8/8/8/4K3 b kq - 0 1", "r6r/2k5/8/8/8/8/8/4K3 b - - 0 1"},
    };
    for (auto& c : cases) {
        Position rights = from_fen(c[0]), none = from_fen(c[1]);
        Move list[MAX_MOVES];
        EXPECT_EQ(generate_castlings(rights, list), list) << c[0];
        EXPECT_EQ(move_list_text(rights), move_list_text(none)) << c[0];
        EXPECT_EQ(perft(rights, 3), perft(none, 3)) << c[0];
    }
}

// The divide lines as the command loop prints them: move text, a tab, the move's count.
std::string divide_text(const Position& pos, int depth, uint64_t& total) {
    std::string out;
    total = perft_divide(pos, depth, [&](Move m, uint64_t count) {
        char text[6];
        move_to_text(pos, m, text, options.chess960);
        out += std::string(text) + "\t" + std::to_string(count) + "\n";
    });
    return out;
}

TEST(Perft, DivideLinesFollowGenerationOrder) {
    Chess960Mode off(false);
    Position pos = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    uint64_t n = 0;
    std::string out = divide_text(pos, 1, n);
    EXPECT_EQ(n, 26u);
    EXPECT_NE(out.find("e1c1\t1\ne1g1\t1\n"), std::string::npos) << out;
    Chess960Mode on(true);
    out = divide_text(pos, 1, n);
    EXPECT_NE(out.find("e1a1\t1\ne1h1\t1\n"), std::string::npos) << out;
}

}  // namespace
