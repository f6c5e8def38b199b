// The evaluation parameters, the derived tables, the pawn structure with its cache and
// the static evaluation.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "bitboard.h"
#include "eval.h"
#include "gen.h"
#include "params.h"
#include "pawns.h"
#include "position.h"
#include "suite_data.h"
#include "uci.h"
#include "worker.h"

namespace {

// Snapshot of every parameter and of the Skill Level; on exit the values come back and
// the derived tables are rebuilt from them, so a test may change anything.
class ParamGuard {
public:
    ParamGuard() : skill_(options.skill) {
        for (const TuneParam& p : TuneParams) saved_.emplace_back(p.values, p.values + p.count);
        options.skill = 0;
    }
    ~ParamGuard() {
        for (size_t i = 0; i < size_t(PARAM_COUNT); ++i) std::copy(saved_[i].begin(), saved_[i].end(), TuneParams[i].values);
        init_piece_square();
        init_eval_tables();
        options.skill = skill_;
    }

private:
    std::vector<std::vector<int32_t>> saved_;
    int32_t skill_;
};

Position from_fen(const std::string& fen) {
    Position p;
    position_from_fen(p, fen.c_str());
    return p;
}

// The attack table as the evaluation hands it to the pawn code (only pawn attacks are read).
struct PawnAttacks {
    Bitboard attacked[2][7] = {};
    explicit PawnAttacks(const Position& p) {
        for (int c : {WHITE, BLACK}) attacked[c][PAWN] = pawn_attacks(c, pieces(p, c, PAWN));
    }
};

EvalPair pawn_score(const Position& p, int c, Bitboard* passers = nullptr) {
    Bitboard found = 0;
    EvalPair s = eval_pawns(p, c, PawnAttacks(p).attacked, found);
    if (passers) *passers = found;
    return s;
}

void set_values(int32_t* param, std::initializer_list<int32_t> values) {
    std::copy(values.begin(), values.end(), param);
}

// Only the parameter under test then contributes to the opening half of a pawn score.
void zero_pawn_terms() {
    for (const char* name : {"Shield", "Connected", "Isolated", "Backward", "Doubled", "PasserBonus", "PasserAdjust",
                             "Distance"}) {
        const TuneParam* t = find_param(name);
        std::fill_n(t->values, t->count, 0);
    }
}

class EvalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_bitboards();
        init_piece_square();
        init_zobrist();
        init_eval_tables();
    }
    int eval(const Position& p) { return evaluate(*worker, p); }
    int eval(const std::string& fen) { return eval(from_fen(fen)); }

    // With the phase total equal to the position's own non-pawn material the blend gives
    // the opening difference (side to move minus the other) exactly.
    int32_t opening_diff(const std::string& fen) {
        const Position p = from_fen(fen);
        const int32_t saved = PhaseTotal;
        PhaseTotal = p.pieceMaterial[WHITE] + p.pieceMaterial[BLACK];
        EXPECT_NE(PhaseTotal, 0) << fen;
        const int v = eval(p);
        PhaseTotal = saved;
        return v;
    }
    // Pieces read as worth nothing leave no material to blend by, and a rook threshold of
    // INT32_MIN turns the endgame scaling off: the result is the endgame difference.
    int32_t endgame_diff(const std::string& fen, bool scaled = false) {
        const Position p = zero_material(fen);
        const int32_t rook = PieceValue[ROOK];
        if (!scaled) PieceValue[ROOK] = INT32_MIN;
        const int v = eval(p);
        PieceValue[ROOK] = rook;
        return v;
    }
    static Position zero_material(const std::string& fen) {
        int32_t saved[4];
        std::copy_n(PieceValue, 4, saved);
        std::fill_n(PieceValue, 4, 0);
        Position p = from_fen(fen);
        std::copy_n(saved, 4, PieceValue);
        return p;
    }
    // How much a term changes a measure when its parameter goes from 0 to `value`.
    template <class Measure>
    int32_t effect(int32_t& param, int32_t value, Measure measure) {
        const int32_t saved = param;
        param = 0;
        const int32_t without = measure();
        param = value;
        const int32_t with = measure();
        param = saved;
        return with - without;
    }

    ParamGuard guard;
    std::unique_ptr<Worker> worker = std::make_unique<Worker>();
};

// ---------------------------------------------------------------- parameters

TEST_F(EvalTest, ParameterTableNamesCountsAndStorageInOrder) {
    struct Entry {
        const char* name;
        const int32_t* storage;
        uint64_t count;
    };
    const Entry expected[PARAM_COUNT] = {
        {"PieceValue", PieceValue, 6},          {"KnightPstSeed", KnightPstSeed, 24},
        {"RookPstSeed", RookPstSeed, 24},       {"QueenPstSeed", QueenPstSeed, 24},
        {"BishopPstSeed", BishopPstSeed, 64},   {"KingPstSeed", KingPstSeed, 64},
        {"PawnPstSeed", PawnPstSeed, 48},       {"MobilityKnight", Mobility[0], 18},
        {"MobilityBishop", Mobility[1], 28},    {"MobilityRook", Mobility[2], 30},
        {"MobilityQueenDiagonal", Mobility[3], 28}, {"MobilityQueenOrthogonal", Mobility[4], 30},
        {"RookOpen", RookOpen, 2},              {"BishopPair", BishopPair, 2},
        {"Ahead", Ahead, 1},                    {"Hanging", Hanging, 6},
        {"RingAttack", RingAttack, 6},          {"RingDefense", RingDefense, 6},
        {"CheckAttack", CheckAttack, 4},        {"CheckDefense", CheckDefense, 4},
        {"XRay", XRay, 3},                      {"SafetyCurveParam", SafetyCurveParam, 2},
        {"Isolated", Isolated, 4},              {"Backward", Backward, 4},
        {"Doubled", Doubled, 2},                {"Shield", Shield, 24},
        {"Connected", Connected, 12},           {"Distance", Distance, 2},
        {"PasserBonus", PasserBonus, 12},       {"PasserAdjust", PasserAdjust, 6},
        {"FreePasser", FreePasser, 4},
    };
    for (int i = 0; i < PARAM_COUNT; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(TuneParams[i].name, expected[i].name);
        EXPECT_EQ(TuneParams[i].values, expected[i].storage);
        EXPECT_EQ(TuneParams[i].count, expected[i].count);
        EXPECT_EQ(find_param(expected[i].name), &TuneParams[i]);
    }
    EXPECT_EQ(find_param("pieceValue"), nullptr);
    EXPECT_EQ(find_param("PieceValu"), nullptr);
    EXPECT_EQ(find_param("PieceValue "), nullptr);
    EXPECT_EQ(find_param(""), nullptr);
}

TEST_F(EvalTest, DefaultsSpotChecksAndUnusedCellsAreZero) {
    EXPECT_EQ(std::vector<int32_t>(PieceValue, PieceValue + 7), (std::vector<int32_t>{640, 640, 1036, 1970, 32000, 169, 0}));
    // The last pair of every mobility parameter, and the cells behind it.
    EXPECT_EQ(mobility(0, 8), (EvalPair{29, 47}));
    EXPECT_EQ(mobility(1, 13), (EvalPair{120, 95}));
    EXPECT_EQ(mobility(2, 14), (EvalPair{72, 56}));
    EXPECT_EQ(mobility(3, 13), (EvalPair{24, 87}));
    EXPECT_EQ(mobility(4, 14), (EvalPair{24, 54}));
    for (int n = 9; n < 15; ++n) EXPECT_EQ(mobility(0, n), (EvalPair{0, 0}));
    EXPECT_EQ(mobility(1, 14), (EvalPair{0, 0}));
    EXPECT_EQ(mobility(3, 14), (EvalPair{0, 0}));
    EXPECT_EQ(pair_at(KingPstSeed, 31), (EvalPair{-55, -27}));
    EXPECT_EQ(pair_at(PawnPstSeed, 23), (EvalPair{2, 1}));
    EXPECT_EQ(Shield[3 * 6 + 0], 25);
    EXPECT_EQ(FreePasser[3], 97);
}

TEST_F(EvalTest, PieceSquareDefaults) {
    struct Case {
        int colour, piece;
        const char* square;
        EvalPair value;
    };
    const Case cases[] = {
        {WHITE, KNIGHT, "g1", {577, 614}}, {WHITE, BISHOP, "c1", {629, 644}}, {WHITE, ROOK, "a1", {1017, 1030}},
        {WHITE, QUEEN, "d1", {1965, 1957}}, {WHITE, KING, "g1", {91, -102}},  {WHITE, PAWN, "a2", {133, 196}},
        {WHITE, PAWN, "e2", {133, 206}},    {WHITE, PAWN, "e4", {177, 194}},  {BLACK, PAWN, "e5", {-177, -194}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.square);
        const int s = (c.square[1] - '1') * 8 + (c.square[0] - 'a');
        EXPECT_EQ(PieceSquare[c.colour][c.piece][s], c.value);
    }
}

TEST_F(EvalTest, PieceSquareColourAndFileSymmetry) {
    for (int c : {WHITE, BLACK})
        for (int p = 0; p < 6; ++p)
            for (int s = 0; s < 64; ++s) {
                EXPECT_EQ(PieceSquare[BLACK][p][s], -PieceSquare[WHITE][p][s ^ 56]);
                EXPECT_EQ(PieceSquare[c][p][s], PieceSquare[c][p][s ^ 7]);
            }
    // Pawns on the first and last ranks carry no seed.
    EXPECT_EQ(PieceSquare[WHITE][PAWN][3], (EvalPair{2 * 169 - 200, 200}));
    EXPECT_EQ(PieceSquare[WHITE][PAWN][60], (EvalPair{2 * 169 - 200, 200}));
    EXPECT_EQ(from_fen(START_FEN).pstScore, (EvalPair{0, 0}));
}

TEST_F(EvalTest, PhaseTotalFollowsPieceValuesOnRebuild) {
    EXPECT_EQ(PhaseTotal, 13204);
    set_values(PieceValue, {600, 600, 1000, 2000, 32000, 169});
    EXPECT_EQ(PhaseTotal, 13204) << "only a rebuild changes the derived tables";
    init_eval_tables();
    EXPECT_EQ(PhaseTotal, 4 * 2200 + 2 * 2000);
}

TEST_F(EvalTest, SafetyCurveDefaults) {
    const std::pair<int, int> cases[] = {{0, 0},     {1, 1},     {5, 6},     {10, 12},
                                         {100, 133}, {541, 799}, {542, 800}, {4095, 4353}};
    for (auto [i, v] : cases) EXPECT_EQ(SafetyCurve[i], v) << i;
    for (int i = 542; i < 4096; ++i) ASSERT_EQ(SafetyCurve[i], i + 258) << i;
    for (int i = 1; i < 4096; ++i) ASSERT_GE(SafetyCurve[i], SafetyCurve[i - 1]) << i;
}

TEST_F(EvalTest, SafetyCurveRoundedPowerEqualToTheLimitStillEnters) {
    // A step of two in the default curve: with the limit at the upper value, a strict test
    // keeps it, a non-strict one would write the lower value plus one.
    int i = 2;
    while (i < 541 && SafetyCurve[i] - SafetyCurve[i - 1] != 2) ++i;
    ASSERT_LT(i, 541);
    const int32_t at = SafetyCurve[i];
    SafetyCurveParam[1] = at;
    init_eval_tables();
    EXPECT_EQ(SafetyCurve[i], at);
    EXPECT_EQ(SafetyCurve[i + 1], at + 1);
}

TEST_F(EvalTest, SafetyCurveUnderHostileParameters) {
    struct Case {
        int32_t exponent, limit;
        std::vector<int32_t> head;  // entries 0, 1, 2, 3
        int32_t last;
    };
    const Case cases[] = {
        // pow(0, negative) is infinite: above the limit at index 0, where the curve starts at 0.
        {-1000, 800, {0, 1, 1, 0}, 0},
        {INT32_MIN, 800, {0, 1, 0, 0}, 0},
        // Huge powers saturate and are over the limit from index 2 on: the curve climbs by one.
        {100000, 800, {0, 1, 2, 3}, 4095},
        {INT32_MAX, 800, {0, 1, 2, 3}, 4095},
        // A limit below the first power: the curve starts from 0 and climbs by one.
        {1062, -5, {0, 1, 2, 3}, 4095},
        {1062, INT32_MIN, {0, 1, 2, 3}, 4095},
        // With the limit at INT32_MAX saturated powers stay, nothing overflows.
        {100000, INT32_MAX, {0, 1, INT32_MAX, INT32_MAX}, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exponent << " " << c.limit);
        set_values(SafetyCurveParam, {c.exponent, c.limit});
        init_eval_tables();
        EXPECT_EQ(std::vector<int32_t>(SafetyCurve, SafetyCurve + 4), c.head);
        EXPECT_EQ(SafetyCurve[4095], c.last);
    }
}

// ---------------------------------------------------------------- pawn structure

TEST_F(EvalTest, StartPositionPawnScores) {
    const Position p = from_fen(START_FEN);
    Bitboard passers = 0;
    EXPECT_EQ(pawn_score(p, WHITE, &passers), (EvalPair{139, 26}));
    EXPECT_EQ(pawn_score(p, BLACK, &passers), (EvalPair{139, 26}));
    EXPECT_EQ(passers, 0u);
    const PawnResult r = probe_pawns(worker->pawnCache, p, PawnAttacks(p).attacked);
    EXPECT_EQ(r.score, (EvalPair{0, 0}));
    EXPECT_EQ(r.passers, 0u);
}

TEST_F(EvalTest, PawnStructureTerms) {
    zero_pawn_terms();
    // Markers: index 0 and 1 of the two-pair parameters differ; Connected by r - 1 in decimal digits.
    set_values(Isolated, {10, 0, 1000, 0});
    set_values(Backward, {20, 0, 2000, 0});
    set_values(Doubled, {100000, 0});
    set_values(Connected, {1, 0, 10, 0, 100, 0, 1000, 0, 10000, 0, 100000, 0});
    struct Case {
        const char* what;
        const char* fen;
        int32_t whiteOp;
    };
    const Case cases[] = {
        {"no own neighbour and stop square hit by an enemy pawn: backward, not isolated",
         "4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", -2000},
        {"isolated with a pawn of either colour in front uses index 0",
         "4k3/8/8/4p3/8/8/4P3/4K3 w - - 0 1", -10},
        {"isolated with a free file uses index 1", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", -1000},
        {"only neighbours further forward and a safe stop square: no penalty",
         "4k3/8/8/8/3P4/8/4P3/4K3 w - - 0 1", 0},
        {"three on one file: two doubled penalties (and three isolated, index 0, 0, 1)",
         "4k3/8/8/8/4P3/4P3/4P3/4K3 w - - 0 1", -200000 - 10 - 10 - 1000},
        {"doubled and connected at once; e4 is defended by d3",
         "4k3/8/8/8/4P3/3PP3/8/4K3 w - - 0 1", 10 + 10 + 100 - 100000},
        {"connected side by side on rank 2 and by defence on rank 3",
         "4k3/8/8/8/8/3P4/1PP5/4K3 w - - 0 1", 1 + 1 + 10},
        {"neighbours only a rank ahead do not connect", "4k3/8/8/8/8/2P5/1P1P4/4K3 w - - 0 1", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pawn_score(from_fen(c.fen), WHITE).op, c.whiteOp);
    }
}

TEST_F(EvalTest, ShelterCountsPawnsInFrontOfTheKingOnly) {
    zero_pawn_terms();
    for (int i = 0; i < 24; ++i) Shield[i] = 1 << i;
    // King g1 (m = 1): f2, g3, h2 shelter it (r - 1 = 0, 1, 0); the e2 pawn is outside.
    const Position p = from_fen("4k3/8/8/8/8/6P1/4PP1P/6K1 w - - 0 1");
    EXPECT_EQ(pawn_score(p, WHITE).op, (1 << 6) + (1 << 7) + (1 << 6));
    // A side without pawns scores nothing, whatever stands in front of its king.
    EXPECT_EQ(pawn_score(from_fen("1k6/PPP5/8/8/8/8/8/4K3 b - - 0 1"), BLACK), (EvalPair{0, 0}));
}

TEST_F(EvalTest, PassedPawns) {
    struct Case {
        const char* what;
        const char* fen;
        const char* passers;
    };
    const Case cases[] = {
        {"enemy pawn in front on a neighbouring file stops both", "4k3/8/3p4/8/4P3/8/8/4K3 w - - 0 1", ""},
        {"enemy pawns behind do not count", "4k3/8/8/8/4P3/3p4/8/4K3 w - - 0 1", "d3 e4"},
        {"a pawn in front on the own file stops it", "4k3/8/4p3/8/4P3/8/8/4K3 w - - 0 1", ""},
        {"own pawn in front: only the front one", "4k3/8/8/8/4P3/4P3/8/4K3 w - - 0 1", "e4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Position p = from_fen(c.fen);
        const PawnResult r = probe_pawns(worker->pawnCache, p, PawnAttacks(p).attacked);
        Bitboard expected = 0;
        for (const char* t = c.passers; *t; t += t[2] ? 3 : 2) expected |= square_bb((t[1] - '1') * 8 + t[0] - 'a');
        EXPECT_EQ(r.passers, expected);
    }
}

TEST_F(EvalTest, PasserKingDistanceTermTruncatesAndSkipsLowRanks) {
    // e5 (r = 4): stop e6 is 2 from the black king on e8 and 5 from the white king on e1.
    const Position far = from_fen("4k3/8/8/4P3/8/8/8/4K3 w - - 0 1");
    auto eg = [&] { return pawn_score(far, WHITE).eg; };
    EXPECT_EQ(effect(PasserAdjust[3], 7, eg), 7 * 2 - 35 / 2);
    EXPECT_EQ(effect(PasserAdjust[3], -7, eg), -14 + 17) << "(-35) / 2 truncates to -17";
    // e3 (r = 2): the first two adjustments are never read.
    const Position low = from_fen("4k3/8/8/8/8/4P3/8/4K3 w - - 0 1");
    auto lowEg = [&] { return pawn_score(low, WHITE).eg; };
    EXPECT_EQ(effect(PasserAdjust[1], 1000, lowEg), 0);
    EXPECT_EQ(effect(PasserAdjust[0], 1000, lowEg), 0);
    EXPECT_EQ(effect(PasserBonus[3], 1000, lowEg), 1000);
}

TEST_F(EvalTest, PawnCacheHitAndMiss) {
    const Position a = from_fen("4k3/pp3p2/8/3P4/8/8/PP3PP1/6K1 w - - 0 1");
    const Position b = from_fen("6k1/pp3p2/8/3P4/8/8/PP3PP1/4K3 w - - 0 1");  // same pawns, kings moved
    ASSERT_NE(a.pawnKingKey, b.pawnKingKey);
    auto fresh = [](const Position& p) {
        const EvalPair w = pawn_score(p, WHITE), bl = pawn_score(p, BLACK);
        return EvalPair{w.op - bl.op, w.eg - bl.eg};
    };
    const PawnResult missA = probe_pawns(worker->pawnCache, a, PawnAttacks(a).attacked);
    EXPECT_EQ(missA.score, fresh(a));
    EXPECT_EQ(worker->pawnCache[a.pawnKingKey & (PAWN_CACHE_SIZE - 1)].key, a.pawnKingKey);
    const PawnResult missB = probe_pawns(worker->pawnCache, b, PawnAttacks(b).attacked);
    EXPECT_EQ(missB.score, fresh(b));
    EXPECT_FALSE(missA.score == missB.score);

    // A hit returns what was stored, even after "set" changed a pawn parameter.
    const PawnResult again = probe_pawns(worker->pawnCache, b, PawnAttacks(b).attacked);
    EXPECT_EQ(again.score, missB.score);
    EXPECT_EQ(again.passers, missB.passers);
    Connected[0] += 50;
    EXPECT_EQ(probe_pawns(worker->pawnCache, b, PawnAttacks(b).attacked).score, missB.score);
    std::memset(worker->pawnCache, 0, sizeof worker->pawnCache);
    EXPECT_EQ(probe_pawns(worker->pawnCache, b, PawnAttacks(b).attacked).score, fresh(b));
    EXPECT_FALSE(fresh(b) == missB.score);
}

// ---------------------------------------------------------------- evaluation

TEST_F(EvalTest, StartPositionIsZeroEitherSideToMove) {
    EXPECT_EQ(eval(START_FEN), 0);
    EXPECT_EQ(eval("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 0);
}

// Whole scores, worked out independently of this code, of positions that between them reach
// every term: all ring, check and x-ray kinds, every threatened piece type, backward and
// isolated pawns of both indices, doubled pawns, passers on ranks 3 to 6 with and without a
// free stop square, open and half-open files, the three pawn counts of the endgame scaling
// and no scaling (two knights), and more non-pawn material than at the start.
TEST_F(EvalTest, WholeScoresOfPositionsThatReachEveryTerm) {
    const struct {
        const char* fen;
        int score;
    } cases[] = {
        {"2b2k1r/r3n2p/3B2P1/p1q2pP1/R1ppp1Q1/1K1nP3/Pp2BP2/RN6 w - - 0 1", -1819},
        {"4r3/6P1/5n2/3kNp1B/Pp1P1P1b/1Pp1BP2/3RK3/Q7 b - - 7 1", -3548},
        {"Qq2kb1r/4p1p1/4P1pn/p1n4p/1pP1bP1P/N2P2P1/P1K4B/2R2B1R b - - 8 1", -467},
        {"Q2q2nb/p1p3kr/n5pp/2pNpp2/Q3PPP1/3P4/1P2K2P/R1B2BNR b - - 0 1", -3811},
        {"br1kq1r1/pppppp1p/3nn1p1/8/6P1/1P1NN3/P1PPPP1P/R2KQ1RB b Kkq - 0 5", -63},
        {"r7/1bk1p2p/1p2p1p1/1pp2rP1/P1Pp2NP/3P1P2/3KP3/2R3R1 w - - 0 24", -169},
        {"1k6/7R/1p4p1/1Pp2b2/2Pp3P/3P2K1/8/8 w - - 1 52", 539},
        {"8/1p2pk1p/p1p1r1p1/3n4/8/5R2/PP3PPP/4R1K1 b - - 3 27", -297},
        {"8/8/8/4k3/8/8/8/4KB2 w - - 0 1", 248},
        {"8/8/8/4k3/8/8/8/3NKN2 w - - 0 1", 1199},
        {"8/8/3k4/8/8/8/5P2/R3K2b w - - 0 1", 413},
        {"8/2p5/3k4/8/8/8/5PP1/R3K2b b - - 0 1", -548},
        {"4k3/P7/1P6/2P5/3P4/8/8/4K3 w - - 0 1", 1638},
        {"7k/6q1/5b2/8/3B4/2P5/1K6/8 w - - 0 1", -1741},
    };
    for (const auto& c : cases) {
        std::memset(worker->pawnCache, 0, sizeof worker->pawnCache);
        EXPECT_EQ(eval(c.fen), c.score) << c.fen;
        EXPECT_EQ(eval(c.fen), c.score) << c.fen << " (pawn cache warm)";
    }
}

TEST_F(EvalTest, EveryCallCountsOneNode) {
    const Position p = from_fen(START_FEN);
    worker->nodes = 41;
    for (int i = 1; i <= 5; ++i) {
        eval(p);
        EXPECT_EQ(worker->nodes, 41u + unsigned(i));
    }
}

TEST_F(EvalTest, EndgameScalingByPawnsOfTheStrongerSide) {
    const char* fens[] = {
        "4k3/8/8/8/8/8/8/2B1K3 %c - - 0 1",     "4k3/8/8/8/8/8/P7/2B1K3 %c - - 0 1",
        "4k3/8/8/8/8/8/PP6/2B1K3 %c - - 0 1",   "4k3/8/8/8/8/8/PPP5/2B1K3 %c - - 0 1",
        "4k3/8/8/8/8/8/PPPPPPPP/2B1K3 %c - - 0 1",
    };
    const int scale[] = {5, 2, 1, 0, 0};
    for (int k = 0; k < 5; ++k)
        for (char side : {'w', 'b'}) {
            char fen[100];
            std::snprintf(fen, sizeof fen, fens[k], side);
            SCOPED_TRACE(fen);
            const int32_t plain = endgame_diff(fen);
            ASSERT_NE(plain, 0);
            EXPECT_EQ(endgame_diff(fen, true), plain - (scale[k] * plain) / 8);
        }
    // Equal material (npm 0 here) is below the rook threshold only while it is strictly positive.
    const char* bare = "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1";
    const int32_t plain = endgame_diff(bare);
    PieceValue[ROOK] = 1;
    EXPECT_EQ(endgame_diff(bare, true), plain - (5 * plain) / 8);
    PieceValue[ROOK] = 0;
    EXPECT_EQ(endgame_diff(bare, true), plain);
}

TEST_F(EvalTest, EndgameScalingThresholdAtOneRook) {
    auto unscaled = [&](const std::string& fen) {
        const int32_t rook = PieceValue[ROOK];
        PieceValue[ROOK] = INT32_MIN;
        const int v = eval(fen);
        PieceValue[ROOK] = rook;
        return v;
    };
    // King and bishop: 640 < 1036, scaled. King and two knights: 1280, not scaled.
    const std::string kb = "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", knn = "4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1";
    EXPECT_NE(eval(kb), unscaled(kb));
    EXPECT_EQ(eval(knn), unscaled(knn));
    PieceValue[ROOK] = 641;
    EXPECT_NE(eval(kb), unscaled(kb));
    PieceValue[ROOK] = 640;
    EXPECT_EQ(eval(kb), unscaled(kb));
    // With no phase to blend by (all piece values zero after a rebuild) the result is the
    // scaled endgame difference rather than a division by zero.
    PieceValue[ROOK] = 1036;
    const int32_t plain = endgame_diff(kb);
    PhaseTotal = 0;
    EXPECT_EQ(eval(kb), plain - (5 * plain) / 8);
}

TEST_F(EvalTest, PieceTerms) {
    struct Case {
        const char* what;
        int32_t* param;
        int32_t value;
        const char* fen;
        int32_t effect;  // on the opening difference, White to move
    };
    const Case cases[] = {
        {"bishops on light and dark squares", &BishopPair[0], 1000, "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 1000},
        {"two dark-squared bishops are no pair", &BishopPair[0], 1000, "4k3/8/8/8/8/8/8/2B1K1B1 w - - 0 1", 0},
        {"pawns only behind the rook: open file", &RookOpen[1], 1000, "4k3/8/8/8/4R3/8/4P3/4K3 w - - 0 1", 1000},
        {"enemy pawn in front: half-open", &RookOpen[0], 100, "4k3/8/4p3/8/4R3/8/4P3/4K3 w - - 0 1", 100},
        {"own pawn in front: neither", &RookOpen[1], 1000, "4k3/8/4P3/8/4R3/8/8/4K3 w - - 0 1", 0},
        {"own king and bishop in front of own pawns", &Ahead[0], 100, "4k3/8/8/8/8/3KB3/3PP3/8 w - - 0 1", -200},
        {"knight defended by a pawn but hit by an enemy pawn", &Hanging[KNIGHT], 1000,
         "4k3/8/8/4p3/3N4/2P5/8/4K3 w - - 0 1", -1000},
        {"pawn hit by a knight and defended by its king", &Hanging[PAWN], 1000,
         "4k3/8/5n2/8/4P3/4K3/8/8 w - - 0 1", 0},
        {"pawn hit by a knight, undefended", &Hanging[PAWN], 1000, "4k3/8/5n2/8/4P3/8/8/K7 w - - 0 1", -1000},
        {"rook hit by a rook is not threatened", &Hanging[ROOK], 1000, "3rk3/8/8/8/8/8/8/3RK3 w - - 0 1", 0},
        {"queen hit by a rook is", &Hanging[QUEEN], 1000, "3rk3/8/8/8/8/8/8/3QK3 w - - 0 1", -1000},
        {"rook hit by a bishop is", &Hanging[ROOK], 1000, "4k3/8/8/8/b7/8/8/3RK3 w - - 0 1", -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(effect(*c.param, c.value, [&] { return opening_diff(c.fen); }), c.effect);
    }
}

TEST_F(EvalTest, EndgameOnlyTerms) {
    struct Case {
        const char* what;
        int32_t* param;
        const char* fen;
        int32_t effect;  // on the endgame difference, White to move, per 1000
    };
    const Case cases[] = {
        {"pawn next to the enemy king, covered only by a rook", &Hanging[PAWN], "8/8/8/3k4/4P3/8/8/4RK2 w - - 0 1",
         -1000},
        {"pawn next to the enemy king, covered by its own king", &Hanging[PAWN], "8/8/8/3k4/4P3/5K2/8/8 w - - 0 1",
         0},
        {"free white passer on r = 4", &FreePasser[1], "4k3/8/8/4P3/8/8/8/4K3 w - - 0 1", 1000},
        {"blocked passer", &FreePasser[1], "4k3/8/4n3/4P3/8/8/8/4K3 w - - 0 1", 0},
        {"free black passer on r = 4", &FreePasser[1], "4k3/8/8/8/3p4/8/8/4K3 w - - 0 1", -1000},
        {"free passer on r = 6", &FreePasser[3], "8/4P3/8/8/8/8/8/K6k w - - 0 1", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(effect(*c.param, 1000, [&] { return endgame_diff(c.fen); }), c.effect);
    }
}

// King danger with only the x-ray weight non-zero and an identity curve, so the penalty
// is the index ((n + 1) * w) / 4 itself.
class KingDangerTest : public EvalTest {
protected:
    void SetUp() override {
        for (int32_t* p : {RingAttack, RingDefense}) std::fill_n(p, 6, 0);
        for (int32_t* p : {CheckAttack, CheckDefense}) std::fill_n(p, 4, 0);
        std::fill_n(XRay, 3, 0);
        for (int i = 0; i < 4096; ++i) SafetyCurve[i] = i;
    }
    int32_t xray_effect(const char* fen, int32_t weight) {
        return effect(XRay[2], weight, [&] { return opening_diff(fen); });
    }
};

// Queen a1 on the black king's diagonal; knights of both colours between; the black
// rook g8 and pawn h7 keep every rook-line check square next to the king.
constexpr const char* QueenXRay = "6rk/7p/5n2/8/8/2N5/8/Q3K3 w - - 0 1";

TEST_F(KingDangerTest, XRayThroughPiecesButNotPawns) {
    EXPECT_EQ(xray_effect(QueenXRay, 400), (1 + 1) * 400 / 4);
    EXPECT_EQ(xray_effect("6rk/7p/5n2/4P3/8/2N5/8/Q3K3 w - - 0 1", 400), 0) << "white pawn on the line";
    EXPECT_EQ(xray_effect("6rk/7p/5n2/4p3/8/2N5/8/Q3K3 w - - 0 1", 400), 0) << "black pawn on the line";
}

TEST_F(KingDangerTest, IndexIsClampedToTheCurve) {
    EXPECT_EQ(xray_effect(QueenXRay, INT32_MAX), 4095);
    EXPECT_EQ(xray_effect(QueenXRay, -1000), 0) << "a negative index reads entry 0";
    init_eval_tables();
    EXPECT_EQ(xray_effect(QueenXRay, INT32_MAX), 4353);
    EXPECT_EQ(xray_effect(QueenXRay, INT32_MIN), 0);
}

TEST_F(EvalTest, SkillNoiseRangeAndCycle) {
    const Position p = from_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    const int base = eval(p);
    options.skill = 20;
    std::vector<bool> seen(40);
    worker->nodes = 999;
    for (int i = 0; i < 80; ++i) {
        const int noise = eval(p) - base;
        ASSERT_GE(noise, -40);
        ASSERT_LE(noise, -1);
        EXPECT_EQ(noise, int(worker->nodes % 40) - 40);
        seen[size_t(noise + 40)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 40);
    // Past 2^31 evaluations the low 32 bits are read unsigned: still within range.
    for (uint64_t n : {uint64_t(1) << 31, (uint64_t(1) << 32) - 1, (uint64_t(1) << 32) + 5, ~uint64_t(0) - 1}) {
        worker->nodes = n - 1;
        const int noise = eval(p) - base;
        EXPECT_EQ(noise, int(uint32_t(n) % 40) - 40) << n;
    }
    options.skill = 1;
    worker->nodes = 0;
    EXPECT_EQ(eval(p) - base, 1 - 1036);
    options.skill = 1000;  // read as 20
    worker->nodes = 4;
    EXPECT_EQ(eval(p) - base, 5 - 40);
    options.skill = -3;  // no noise
    EXPECT_EQ(eval(p), base);
}

// ---------------------------------------------------------------- symmetry over many positions

std::vector<Position> varied_positions() {
    std::vector<Position> out;
    std::vector<std::string> fens = suite_fens("standard.epd", 1);
    for (const std::string& f : suite_fens("chess960.epd", 12)) fens.push_back(f);
    // Promoted material: more non-pawn material than at the start.
    fens.push_back("qqq1k3/pppppppp/8/8/8/8/PPPPPPPP/QQQ1K3 w - - 0 1");
    fens.push_back("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RQBQKBQR b - - 0 1");
    std::mt19937_64 rng(20240611);
    for (const std::string& f : fens) {
        Position p = from_fen(f);
        out.push_back(p);
        if (out.size() % 4 != 0) continue;
        for (int ply = 0; ply < 60; ++ply) {
            Move moves[MAX_MOVES];
            const int n = generate_legal(p, moves);
            if (n == 0) break;
            Position next;
            position_play(next, p, moves[rng() % unsigned(n)]);
            p = next;
            if (ply % 6 == 5) out.push_back(p);
        }
    }
    return out;
}

// The placement read through a square map, with "-" for castling and en passant (the
// evaluation reads neither).
std::string transformed_fen(const Position& p, int squareXor, bool swapColours, int side) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int from = (rank * 8 + file) ^ squareXor;
            if (p.board[from] == NB_PIECE) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += PieceLetters[colour_on(p, from) ^ int(swapColours)][p.board[from]];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (side == WHITE ? " w - - 0 1" : " b - - 0 1");
}

// Every rule of the evaluation treats the colours alike and depends on files only through
// the mirrored file or through sets that mirror onto themselves (the light/dark split swaps
// under either mirror, but the bishop pair needs one of each). The blend names the stronger
// side "us" only when egD > 0; at egD == 0 the choice differs between a position and its
// side-swapped twin, but scaling 0 gives 0 whichever side is picked. Divisions truncate toward
// zero, so negated inputs give negated quotients.
TEST_F(EvalTest, SymmetriesOverVariedPositions) {
    const std::vector<Position> positions = varied_positions();
    ASSERT_GE(positions.size(), 300u);
    for (const Position& p : positions) {
        const int us = p.sideToMove;
        const std::string same = transformed_fen(p, 0, false, us);
        SCOPED_TRACE(same);
        const int v = eval(p);
        EXPECT_EQ(eval(same), v);
        EXPECT_EQ(eval(transformed_fen(p, 0, false, us ^ 1)), -v) << "other side to move";
        EXPECT_EQ(eval(transformed_fen(p, 56, true, us ^ 1)), v) << "colours mirrored";
        EXPECT_EQ(eval(transformed_fen(p, 7, false, us)), v) << "files mirrored";
    }
}

TEST_F(EvalTest, CachedAndFreshEvaluationsAgree) {
    const std::vector<Position> positions = varied_positions();
    std::vector<int> warm;
    for (int round = 0; round < 2; ++round)
        for (const Position& p : positions) warm.push_back(eval(p));
    auto cold = std::make_unique<Worker>();
    for (size_t i = 0; i < positions.size(); ++i) {
        std::memset(cold->pawnCache, 0, sizeof cold->pawnCache);
        ASSERT_EQ(evaluate(*cold, positions[i]), warm[i]) << i;
        ASSERT_EQ(warm[positions.size() + i], warm[i]) << i;
    }
}

// Values that "set" may give: sums past 32 bits, a phase total of 0, a danger index past the
// curve. Whatever they are, the evaluation stays a function of the position: the same with
// a cold pawn cache and for the colour-mirrored twin, whose every term is the same. The
// positions and their twins keep the material and square sums they were made with.
TEST_F(EvalTest, AnyParameterValuesEvaluateWithoutFault) {
    const std::vector<Position> positions = varied_positions();
    std::vector<Position> twins;
    for (const Position& p : positions) twins.push_back(from_fen(transformed_fen(p, 56, true, p.sideToMove ^ 1)));
    std::mt19937 rng(7);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 1};
    auto cold = std::make_unique<Worker>();
    int zeroPhase = 0;
    for (int round = 0; round < 20; ++round) {
        for (const TuneParam& t : TuneParams)
            for (uint64_t i = 0; i < t.count; ++i)
                t.values[i] = round % 2 ? extremes[rng() % 5] : int32_t(rng());
        if (round == 19) std::fill_n(PieceValue, 6, 0);
        init_piece_square();
        init_eval_tables();
        zeroPhase += PhaseTotal == 0;
        std::memset(worker->pawnCache, 0, sizeof worker->pawnCache);
        for (size_t i = size_t(round); i < positions.size(); i += 7) {
            const Position& p = positions[i];
            SCOPED_TRACE(testing::Message() << "round " << round << ": " << transformed_fen(p, 0, false, p.sideToMove));
            const int v = eval(p);
            std::memset(cold->pawnCache, 0, sizeof cold->pawnCache);
            EXPECT_EQ(evaluate(*cold, p), v);
            EXPECT_EQ(eval(twins[i]), v) << "colours mirrored";
        }
    }
    EXPECT_GE(zeroPhase, 1);
}

}  // namespace
