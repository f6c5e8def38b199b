// Transposition table, static exchange, move ordering, draw rules and the search itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "eval.h"
#include "gen.h"
#include "hash.h"
#include "position.h"
#include "report.h"
#include "search.h"
#include "sort.h"
#include "uci.h"
#include "worker.h"

namespace {

int sq(const char* s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }
Move mv(const char* from, const char* to, int promotion = NB_PIECE) { return make_move(sq(from), sq(to), promotion); }

Position from_fen(const char* fen) {
    Position p;
    position_from_fen(p, fen);
    return p;
}

// A Worker is about 2 MB: too big for the test's stack, and it must start all zero.
std::unique_ptr<Worker> fresh_worker(const Position& root) {
    auto w = std::make_unique<Worker>();
    std::memset(static_cast<void*>(w.get()), 0, sizeof(Worker));
    w->key_stack.keys[0] = root.key;
    w->key_stack.count = 1;
    return w;
}

void fresh_search_state() {
    ASSERT_TRUE(hash_resize(1));
    hash_clear();
    hash_date = 0;
    stop_flag.store(false);
    std::lock_guard<std::mutex> guard(info.lock);
    info.last_depth = 0;
    info.best_move = 0;
    info.ponder_move = 0;
}

struct ContemptGuard {
    int32_t saved = options.contempt;
    explicit ContemptGuard(int32_t value) { options.contempt = value; }
    ~ContemptGuard() { options.contempt = saved; }
};

class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_bitboards();
        init_piece_square();
        init_zobrist();
        init_eval_tables();
        init_reduction();
    }
    void SetUp() override { fresh_search_state(); }
};

// ---------------------------------------------------------------- transposition table

TEST_F(SearchTest, MateDistanceIsKeptRelativeToTheNode) {
    EXPECT_EQ(score_to_hash(31987, 10), 31997);
    EXPECT_EQ(score_from_hash(31997, 4), 31993);
    EXPECT_EQ(score_to_hash(-31987, 10), -31997);
    EXPECT_EQ(score_from_hash(-31997, 4), -31993);
    for (int s : {-TABLE_WIN_BOUND + 1, -100, 0, 100, TABLE_WIN_BOUND - 1}) {
        EXPECT_EQ(score_to_hash(s, 50), s);
        EXPECT_EQ(score_from_hash(s, 50), s);
    }
    // A table result counts its plies from the root as a mate does.
    EXPECT_EQ(score_to_hash(TABLE_WIN - 10, 10), TABLE_WIN);
    EXPECT_EQ(score_from_hash(TABLE_WIN, 4), TABLE_WIN - 4);
    EXPECT_EQ(score_to_hash(-TABLE_WIN + 10, 10), -TABLE_WIN);
    for (int ply = 0; ply <= MAX_PLY; ++ply)
        for (int s = -MATE; s <= MATE; ++s) ASSERT_EQ(score_from_hash(score_to_hash(s, ply), ply), s) << s << " " << ply;

    // Through the table: stored at ply 10, read back at ply 4, both sides of the mate.
    hash_store(0x1234, 10, 5, 31987, 0, 0, BOUND_EXACT);
    HashHit hit;
    ASSERT_TRUE(hash_probe(0x1234, 4, hit));
    EXPECT_EQ(hit.score, 31993);
    EXPECT_EQ(int16_t(hash_table[0x1234 & (hash_count - 1)].data.load() & 0xffff), 31997);
    hash_store(0x1234, 10, 5, -31987, 0, 0, BOUND_EXACT);
    ASSERT_TRUE(hash_probe(0x1234, 4, hit));
    EXPECT_EQ(hit.score, -31993);
}

TEST_F(SearchTest, EntryPacksEveryFieldAtItsBits) {
    hash_date = 67;  // only the low six bits (3) are kept
    Move m = mv("e2", "e4");
    hash_store(0xabcdef, 0, -3, -5, 123, m, BOUND_UPPER);
    uint64_t data = hash_table[0xabcdef & (hash_count - 1)].data.load();
    uint64_t expected = uint64_t(uint16_t(-5)) | uint64_t(123) << 16 | uint64_t(m) << 32 |
                        uint64_t(uint8_t(-3)) << 48 | uint64_t(2) << 56 | uint64_t(3) << 58;
    EXPECT_EQ(data, expected);
    HashHit hit;
    ASSERT_TRUE(hash_probe(0xabcdef, 0, hit));
    EXPECT_EQ(hit.score, -5);
    EXPECT_EQ(hit.eval, 123);
    EXPECT_EQ(hit.move, m);
    EXPECT_EQ(hit.depth, -3);
    EXPECT_EQ(hit.bound, BOUND_UPPER);
    EXPECT_EQ(hash_count, uint64_t(65536));
}

// Threads write a slot's two words one after the other: a probe that reads one word of one
// entry and the other of another must miss, not answer with another position's result.
TEST_F(SearchTest, ProbeRejectsASlotWithWordsOfTwoEntries) {
    hash_date = 1;
    const uint64_t a = 0x1234, b = 0x1234 + hash_count;  // same slot
    HashEntry& slot = hash_table[a & (hash_count - 1)];
    hash_store(a, 0, 5, 10, 0, mv("e2", "e4"), BOUND_EXACT);
    const uint64_t keyOfA = slot.key.load();
    hash_store(b, 0, 6, 20, 0, mv("d2", "d4"), BOUND_EXACT);
    HashHit hit;
    ASSERT_TRUE(hash_probe(b, 0, hit));
    slot.key.store(keyOfA);  // a's key word beside b's data word
    EXPECT_FALSE(hash_probe(a, 0, hit));
    EXPECT_FALSE(hash_probe(b, 0, hit));
}

TEST_F(SearchTest, ReplacementKeepsDeeperResultsOfTheCurrentSearchOnly) {
    hash_date = 5;
    const uint64_t a = 77, b = 77 + hash_count;  // same slot
    HashHit hit;
    hash_store(a, 0, 9, 10, 0, 0, BOUND_EXACT);
    hash_store(b, 0, 8, 20, 0, 0, BOUND_EXACT);  // shallower, current date: dropped
    EXPECT_TRUE(hash_probe(a, 0, hit));
    EXPECT_FALSE(hash_probe(b, 0, hit));
    hash_store(b, 0, 9, 20, 0, 0, BOUND_EXACT);  // as deep: replaces, even another key
    EXPECT_FALSE(hash_probe(a, 0, hit));
    ASSERT_TRUE(hash_probe(b, 0, hit));
    EXPECT_EQ(hit.score, 20);

    hash_date = 6;  // an older date yields to anything
    hash_store(a, 0, 0, 30, 0, 0, BOUND_LOWER);
    ASSERT_TRUE(hash_probe(a, 0, hit));
    EXPECT_EQ(hit.score, 30);

    hash_store(b, 0, 9, 40, 0, 0, BOUND_EXACT);
    hash_date = 6 + 64;  // sixty-four searches later the date reads the same again
    hash_store(a, 0, 8, 50, 0, 0, BOUND_EXACT);
    EXPECT_FALSE(hash_probe(a, 0, hit));
}

TEST_F(SearchTest, ClearedTableAnswersNoProbeAndUsageCountsTheSample) {
    HashHit hit;
    EXPECT_FALSE(hash_probe(0, 0, hit));  // key 0 with a zero data word is an empty slot
    EXPECT_EQ(hash_usage(), 0);
    hash_date = 2;
    for (uint64_t i = 0; i < 1200; i += 2) hash_store(i + 1, 0, 1, 0, 0, 0, BOUND_EXACT);
    EXPECT_EQ(hash_usage(), 500);
    hash_date = 3;
    EXPECT_EQ(hash_usage(), 0);
    hash_clear();
    hash_date = 2;
    EXPECT_EQ(hash_usage(), 0);
    EXPECT_FALSE(hash_probe(1, 0, hit));
}

TEST_F(SearchTest, FailedResizeKeepsTheOldTable) {
    hash_store(99, 0, 3, 7, 0, 0, BOUND_EXACT);
    EXPECT_FALSE(hash_resize(0));
    EXPECT_FALSE(hash_resize(uint64_t(1) << 40));
    HashHit hit;
    EXPECT_TRUE(hash_probe(99, 0, hit));
    ASSERT_TRUE(hash_resize(2));
    EXPECT_EQ(hash_count, uint64_t(2) << 16);
    EXPECT_FALSE(hash_probe(99, 0, hit));
}

// ---------------------------------------------------------------- static exchange

struct SeeCase {
    const char* name;
    const char* fen;
    const char* from;
    const char* to;
    int promotion;
    int expected;
};

TEST_F(SearchTest, StaticExchange) {
    const SeeCase cases[] = {
        {"quiet move to a safe square", "7k/8/8/8/8/8/8/R6K w - - 0 1", "a1", "a5", NB_PIECE, 0},
        {"undefended knight", "7k/8/8/3n4/8/8/8/3R3K w - - 0 1", "d1", "d5", NB_PIECE, 640},
        {"quiet rook move onto a pawn-guarded square", "7k/8/1p6/8/8/8/8/R6K w - - 0 1", "a1", "a5",
         NB_PIECE, -1036},
        {"knight steps where a pawn takes it", "7k/8/p7/8/8/2N5/8/7K w - - 0 1", "c3", "b5", NB_PIECE, -640},
        // The captured pawn leaves the file, so the rook behind it joins in: B x P, N x B, R x N.
        {"en passant with a rook behind the victim", "7k/4b3/8/3pP3/2N5/8/3r4/6K1 w - d6 0 2", "e5", "d6",
         NB_PIECE, 0},
        {"en passant, the same without the rook", "7k/4b3/8/3pP3/2N5/8/8/6K1 w - d6 0 2", "e5", "d6", NB_PIECE,
         169},
        // Nothing attacks d6 before the move: the rook behind is never looked at.
        {"en passant onto an unattacked square", "7k/8/8/3pP3/8/8/3r4/6K1 w - d6 0 2", "e5", "d6", NB_PIECE,
         169},
        {"rook behind the capturer's own square is not seen early", "k7/8/8/3n4/3R4/8/7K/3r4 w - - 0 1", "d4",
         "d5", NB_PIECE, 640},
        {"defended knight, lone rook", "k2r4/8/8/3n4/3R4/8/7K/8 w - - 0 1", "d4", "d5", NB_PIECE, -396},
        {"second rook x-rays through the mover's square", "k2r4/8/8/3n4/3R4/8/7K/3R4 w - - 0 1", "d4", "d5",
         NB_PIECE, 640},
        // d8 stands behind the recapturing d7 rook: on the board it joins, here it does not.
        {"no x-ray behind a recapturer", "k2r4/3r4/8/3n4/3R4/8/7K/3R4 w - - 0 1", "d4", "d5", NB_PIECE, 640},
        {"queen promotion to a safe square", "8/P6k/8/8/8/8/8/K7 w - - 0 1", "a7", "a8", QUEEN, 1801},
        {"knight promotion to a safe square", "8/P6k/8/8/8/8/8/K7 w - - 0 1", "a7", "a8", KNIGHT, 471},
        {"queen promotion taken by a rook", "7r/1P5k/8/8/8/8/8/K7 w - - 0 1", "b7", "b8", QUEEN, -169},
        {"capture promoting to a queen", "r6k/1P6/8/8/8/8/8/K7 w - - 0 1", "b7", "a8", QUEEN, 2837},
        // The king may not take back while the pawn still guards d5.
        {"king cannot recapture a guarded square", "8/8/4k3/3n4/2PR4/8/8/7K w - - 0 1", "d4", "d5", NB_PIECE,
         640},
        {"king recaptures an unguarded square", "8/8/4k3/3n4/3R4/8/8/7K w - - 0 1", "d4", "d5", NB_PIECE, -396},
        {"castling onto a safe rook", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1", "h1", NB_PIECE, 0},
        {"castling onto an attacked rook", "4k2r/8/8/8/8/8/8/4K2R w K - 0 1", "e1", "h1", NB_PIECE, 0},
        {"queen-side castling", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1", "a1", NB_PIECE, 0},
    };
    for (const SeeCase& c : cases) {
        Position p = from_fen(c.fen);
        EXPECT_EQ(see(p, mv(c.from, c.to, c.promotion)), c.expected) << c.name;
    }
}

TEST_F(SearchTest, SeeReadsTheCurrentPieceValues) {
    Position p = from_fen("7k/8/8/3n4/8/8/8/3R3K w - - 0 1");
    int32_t saved = PieceValue[KNIGHT];
    PieceValue[KNIGHT] = 700;
    EXPECT_EQ(see(p, mv("d1", "d5")), 700);
    PieceValue[KNIGHT] = saved;
}

TEST_F(SearchTest, TacticalMoves) {
    Position p = from_fen("r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 2");
    EXPECT_TRUE(is_tactical(p, mv("e5", "d6")));          // en passant
    EXPECT_TRUE(is_tactical(p, mv("b7", "b8", QUEEN)));   // promotion push
    EXPECT_TRUE(is_tactical(p, mv("b7", "a8", KNIGHT)));  // promotion capture
    EXPECT_TRUE(is_tactical(p, mv("a1", "a8")));          // capture
    EXPECT_FALSE(is_tactical(p, mv("e5", "e6")));
    EXPECT_FALSE(is_tactical(p, mv("e1", "h1")));  // castling takes only our own rook
    EXPECT_FALSE(is_tactical(p, mv("a1", "a5")));
}

// ---------------------------------------------------------------- move ordering

TEST_F(SearchTest, MoveContextsHashTheLastTwoKeyChanges) {
    KeyStack ks{};
    ks.count = 1;
    ks.keys[0] = 0xffff;
    EXPECT_EQ(move_context(ks, 1), 0);
    EXPECT_EQ(move_context(ks, 2), 0);
    ks.keys[1] = 0xf0f0;
    ks.count = 2;
    EXPECT_EQ(move_context(ks, 1), int((0xffff ^ 0xf0f0) & 1023));
    EXPECT_EQ(move_context(ks, 2), 0);
    ks.keys[2] = 0x1234;
    ks.count = 3;
    EXPECT_EQ(move_context(ks, 1), int((0xf0f0 ^ 0x1234) & 1023));
    EXPECT_EQ(move_context(ks, 2), int((0xffff ^ 0xf0f0) & 1023));
}

int band_of(int32_t score) {
    if (score == INT32_MAX) return 3;
    if (score >= SORT_BAND) return 2;
    if (score > -SORT_BAND) return 1;
    return 0;
}

// Hash move Nb5 (loses the knight), one winning capture, quiets ranked by history, two
// losing captures.
constexpr const char* PickerFen = "7k/8/p3p3/3p4/n7/2N5/6PP/3R3K w - - 0 1";

TEST_F(SearchTest, PickerHandsOutBandsInOrder) {
    Position p = from_fen(PickerFen);
    auto w = fresh_worker(p);
    w->history[WHITE][sq("d1")][sq("d4")] = 1000;
    w->history[WHITE][sq("g2")][sq("g4")] = 300;
    w->counterHistory[0][PAWN][sq("g4")] = 200;  // both contexts are 0 with a one-key stack
    w->followUpHistory[0][KNIGHT][sq("e2")] = -50;

    MovePicker mp;
    const Move hashMove = mv("c3", "b5");
    picker_init(*w, mp, p, 1, hashMove);
    std::vector<Move> order;
    std::vector<int32_t> scores, exchanges;
    while (mp.next < mp.count) {
        int32_t x;
        order.push_back(picker_next(mp, p, x));
        scores.push_back(mp.scores[mp.next - 1]);
        exchanges.push_back(x);
    }
    Move all[MAX_MOVES];
    ASSERT_EQ(order.size(), size_t(generate_all(p, all) - all));

    EXPECT_EQ(order[0], hashMove);
    EXPECT_EQ(exchanges[0], -640);  // the hash move's own exchange value
    EXPECT_EQ(order[1], mv("c3", "a4"));
    EXPECT_EQ(exchanges[1], 640);
    EXPECT_EQ(order[2], mv("d1", "d4"));
    EXPECT_EQ(order[3], mv("g2", "g4"));
    EXPECT_EQ(scores[3], 500);
    EXPECT_EQ(order[order.size() - 3], mv("c3", "e2"));  // the only negative quiet sum
    EXPECT_EQ(order[order.size() - 2], mv("c3", "d5"));
    EXPECT_EQ(exchanges[order.size() - 2], -302);
    EXPECT_EQ(order[order.size() - 1], mv("d1", "d5"));
    EXPECT_EQ(exchanges[order.size() - 1], -698);
    for (size_t i = 1; i < order.size(); ++i) {
        EXPECT_GE(band_of(scores[i - 1]), band_of(scores[i])) << i;
        EXPECT_GE(scores[i - 1], scores[i]) << i;
        if (!is_tactical(p, order[i])) {
            EXPECT_EQ(exchanges[i], see(p, order[i]));
        }
    }
    EXPECT_EQ(exchanges[size_t(std::find(order.begin(), order.end(), mv("c3", "e4")) - order.begin())], -640);
}

TEST_F(SearchTest, PickerWithoutItsHashMoveAndInQuiescence) {
    Position p = from_fen(PickerFen);
    auto w = fresh_worker(p);
    MovePicker mp;
    picker_init(*w, mp, p, 0, mv("c3", "b5"));  // quiet hash move: not generated here
    ASSERT_EQ(mp.count, uint64_t(3));
    for (uint64_t i = 0; i < mp.count; ++i) EXPECT_NE(mp.scores[i], INT32_MAX);
    int32_t x;
    EXPECT_EQ(picker_next(mp, p, x), mv("c3", "a4"));
    EXPECT_EQ(picker_next(mp, p, x), mv("c3", "d5"));
    EXPECT_EQ(picker_next(mp, p, x), mv("d1", "d5"));
    EXPECT_EQ(x, -698);

    // A losing capture given as the hash move still comes first, with its own value.
    picker_init(*w, mp, p, 0, mv("d1", "d5"));
    EXPECT_EQ(picker_next(mp, p, x), mv("d1", "d5"));
    EXPECT_EQ(x, -698);

    // Quiescence keeps promotions to a queen only, and pushes as well as captures.
    Position promo = from_fen("1n5k/P7/8/8/8/8/8/7K w - - 0 1");
    picker_init(*w, mp, promo, 0, 0);
    ASSERT_EQ(mp.count, uint64_t(2));
    EXPECT_EQ(picker_next(mp, promo, x), mv("a7", "b8", QUEEN));
    EXPECT_EQ(picker_next(mp, promo, x), mv("a7", "a8", QUEEN));
    picker_init(*w, mp, promo, 1, 0);
    int promotions = 0;
    for (uint64_t i = 0; i < mp.count; ++i) promotions += move_promotion(mp.moves[i]) != NB_PIECE;
    EXPECT_EQ(promotions, 8);
}

// From, to and promotion letter, castling written as the king taking its rook.
std::string raw_move_text(Move m) {
    std::string text;
    for (int s : {move_from(m), move_to(m)}) {
        text += char('a' + s % 8);
        text += char('1' + s / 8);
    }
    if (move_promotion(m) != NB_PIECE) text += "nbrqkp"[move_promotion(m)];
    return text;
}

// The picker's list before any hand-out: equal scores come out in this order, so it is
// part of the search's node counts.
TEST_F(SearchTest, PickerGeneratesInItsOwnOrder) {
    struct Case {
        const char* name;
        const char* fen;
        int depth;
        const char* expected;
    } cases[] = {
        {"all moves: king, knights, rook lines, pawns, then castling", "4k3/8/8/8/8/8/3P4/RN2K2R w K - 0 1", 1,
         "e1d1 e1f1 e1e2 e1f2 b1a3 b1c3 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 a1a8 h1f1 h1g1 h1h2 h1h3 h1h4 h1h5 h1h6 "
         "h1h7 h1h8 d2d3 d2d4 e1h1"},
        {"quiescence: king capture, en passant, queen promotions by push and capture",
         "1n2k3/P7/8/3pP3/8/8/5n2/4K3 w - d6 0 2", 0, "e1f2 e5d6 a7a8q a7b8q"},
        {"evasions with every promotion", "1r2k3/P7/8/8/8/8/8/1K6 w - - 0 1", 1,
         "b1a1 b1c1 b1a2 b1c2 a7b8q a7b8r a7b8b a7b8n"},
        {"evasions in quiescence promote to a queen only", "1r2k3/P7/8/8/8/8/8/1K6 w - - 0 1", 0,
         "b1a1 b1c1 b1a2 b1c2 a7b8q"},
    };
    for (const Case& c : cases) {
        Position p = from_fen(c.fen);
        auto w = fresh_worker(p);
        MovePicker mp;
        picker_init(*w, mp, p, c.depth, 0);
        std::string list;
        for (uint64_t i = 0; i < mp.count; ++i) {
            if (i) list += ' ';
            list += raw_move_text(mp.moves[i]);
        }
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST_F(SearchTest, PickerBreaksTiesByCurrentListPosition) {
    Position p = from_fen("7k/8/8/8/8/8/8/R6K w - - 0 1");
    const Move a = mv("a1", "a2"), b = mv("a1", "a3"), c = mv("a1", "a4"), d = mv("a1", "a5"), e = mv("a1", "a6");
    MovePicker mp;
    const Move moves[] = {a, b, c, d, e};
    const int32_t scores[] = {5, 0, 7, 0, 5};
    for (int i = 0; i < 5; ++i) {
        mp.moves[i] = moves[i];
        mp.scores[i] = scores[i];
    }
    mp.count = 5;
    mp.next = 0;
    // The first pick swaps c with a, the second a with b, the third e with b: so d, once
    // behind b, comes out before it.
    const Move expected[] = {c, a, e, d, b};
    for (Move m : expected) {
        int32_t x;
        EXPECT_EQ(picker_next(mp, p, x), m);
        EXPECT_EQ(x, 0);
    }
}

TEST_F(SearchTest, PickerHoldsTheLargestMoveLists) {
    // 218 legal moves, nearly all of them quiet.
    Position p = from_fen("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
    Move legal[MAX_MOVES];
    ASSERT_EQ(generate_legal(p, legal), 218);
    auto w = fresh_worker(p);
    MovePicker mp;
    picker_init(*w, mp, p, 1, 0);
    EXPECT_GE(mp.count, uint64_t(218));
}

TEST_F(SearchTest, HistoryBonusMalusAndClamp) {
    Position p = from_fen("7k/8/8/8/8/8/8/R6K w - - 0 1");
    auto w = fresh_worker(p);
    Position child;
    position_play(child, p, mv("h1", "g1"));
    w->key_stack.keys[1] = child.key;  // a stack of three keys: both contexts in use
    w->key_stack.keys[2] = child.key ^ 0x2a5;
    w->key_stack.count = 3;
    const int last = move_context(w->key_stack, 1), previous = move_context(w->key_stack, 2);
    ASSERT_NE(last, previous);

    const Move best = mv("a1", "a5"), other = mv("a1", "a6");
    const Move quiets[] = {other, best};
    history_update(*w, p, best, quiets, 2, 22);
    EXPECT_EQ(w->history[WHITE][sq("a1")][sq("a5")], 15488);
    EXPECT_EQ(w->counterHistory[last][ROOK][sq("a5")], 15488);
    EXPECT_EQ(w->followUpHistory[previous][ROOK][sq("a5")], 15488);
    EXPECT_EQ(w->history[WHITE][sq("a1")][sq("a6")], -32 * 243);
    EXPECT_EQ(w->followUpHistory[previous][ROOK][sq("a6")], -32 * 243);

    const Move fresh = mv("a1", "a7");
    history_update(*w, p, fresh, &fresh, 1, 23);
    EXPECT_EQ(w->history[WHITE][sq("a1")][sq("a7")], 16129);
    history_update(*w, p, other, &other, 1, 127);  // from -7776 at the deepest depth
    EXPECT_EQ(w->history[WHITE][sq("a1")][sq("a6")], 16129);

    const Move slow = mv("a1", "a2");
    for (int i = 0; i < 300; ++i) history_update(*w, p, slow, &slow, 1, 11);
    EXPECT_EQ(w->history[WHITE][sq("a1")][sq("a2")], 4096);
}

TEST_F(SearchTest, ReductionTable) {
    const int row10[] = {0, 1, 2, 2, 2, 2};
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(Reduction[10][m], row10[m - 1]) << m;
    for (int d = 31; d < 128; ++d)
        for (int m = 31; m < 192; ++m) ASSERT_EQ(Reduction[d][m], 5) << d << " " << m;
    for (int i = 0; i < 192; ++i) EXPECT_EQ(Reduction[0][i], 0);
    for (int d = 0; d < 128; ++d) EXPECT_EQ(Reduction[d][0], 0);
    EXPECT_EQ(Reduction[1][1], 0);
}

// ---------------------------------------------------------------- draws and static values

// Keys of the start position after g1f3 g8f6 f3g1 f6g8 (and as many more moves as asked).
std::vector<uint64_t> knight_shuffle_keys(Position& pos, int plies) {
    const char* moves[][2] = {{"g1", "f3"}, {"g8", "f6"}, {"f3", "g1"}, {"f6", "g8"}};
    pos = from_fen(START_FEN);
    std::vector<uint64_t> keys{pos.key};
    for (int i = 0; i < plies; ++i) {
        Position next;
        position_play(next, pos, mv(moves[i % 4][0], moves[i % 4][1]));
        pos = next;
        keys.push_back(pos.key);
    }
    return keys;
}

void load_keys(Worker& w, const std::vector<uint64_t>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) w.key_stack.keys[i] = keys[i];
    w.key_stack.count = int32_t(keys.size());
}

TEST_F(SearchTest, RepetitionBeforeTheRoot) {
    ContemptGuard contempt(10);
    Position pos;
    std::vector<uint64_t> keys = knight_shuffle_keys(pos, 4);
    ASSERT_EQ(keys[4], keys[0]);
    ASSERT_EQ(pos.rule50, 4);
    auto w = fresh_worker(pos);
    load_keys(*w, keys);
    EXPECT_TRUE(is_draw(*w, pos, 1));
    Move pv[MAX_PLY + 1];
    EXPECT_EQ(search(*w, pos, 1, 3, -MATE, MATE, pv, 0), 20);
    EXPECT_EQ(search(*w, pos, 2, 3, -MATE, MATE, pv, 0), -20);
    EXPECT_EQ(qsearch(*w, pos, 3, 0, -MATE, MATE, false, pv), 20);
    EXPECT_EQ(w->key_stack.count, 5);

    pos.rule50 = 3;  // the clock says the earlier position cannot recur
    EXPECT_FALSE(is_draw(*w, pos, 1));
    pos.rule50 = 4;
    w->key_stack.count = 4;  // the earlier key lies outside the stack
    w->key_stack.keys[3] = keys[0];
    EXPECT_FALSE(is_draw(*w, pos, 1));

    // Eight plies back needs a clock of eight.
    keys = knight_shuffle_keys(pos, 8);
    keys[4] ^= 1;  // hide the nearer occurrence
    load_keys(*w, keys);
    EXPECT_TRUE(is_draw(*w, pos, 1));
    pos.rule50 = 7;
    EXPECT_FALSE(is_draw(*w, pos, 1));
}

TEST_F(SearchTest, RepetitionInsideTheSearch) {
    // After g1f3 g8f6 f3g1 black can repeat the start position with f6g8. A very negative
    // contempt makes that draw worth far more to the root than any other move.
    ContemptGuard contempt(-5000);
    Position pos;
    std::vector<uint64_t> keys = knight_shuffle_keys(pos, 3);
    auto w = fresh_worker(pos);
    load_keys(*w, keys);
    Move pv[MAX_PLY + 1];
    EXPECT_EQ(search(*w, pos, 0, 2, -MATE, MATE, pv, 0), 10000);
    EXPECT_EQ(pv[0], mv("f6", "g8"));
    EXPECT_EQ(w->key_stack.count, 4);
}

TEST_F(SearchTest, FiftyMoveRuleAndMate) {
    struct Case {
        const char* fen;
        bool draw;
    } cases[] = {
        {"7k/8/5K2/8/8/8/8/1R6 b - - 100 120", true},   // not in check
        {"7k/8/5K2/8/8/8/8/7Q b - - 100 120", true},    // in check, with an escape
        {"7k/6Q1/5K2/8/8/8/8/8 b - - 100 120", false},  // checkmated: the mate stands
        {"3R3k/6pn/8/8/8/8/8/K6R b - - 100 80", false},  // the only block is by a pinned knight
        {"7k/8/5K2/8/8/8/8/1R6 b - - 99 120", false},
    };
    for (const Case& c : cases) {
        Position p = from_fen(c.fen);
        auto w = fresh_worker(p);
        EXPECT_EQ(is_draw(*w, p, 1), c.draw) << c.fen;
    }
    Position mated = from_fen("7k/6Q1/5K2/8/8/8/8/8 b - - 100 120");
    auto w = fresh_worker(mated);
    Move pv[MAX_PLY + 1];
    EXPECT_EQ(search(*w, mated, 1, 1, -MATE, MATE, pv, 0), 1 - MATE);
    EXPECT_EQ(qsearch(*w, mated, 5, 0, -MATE, MATE, false, pv), 5 - MATE);
}

TEST_F(SearchTest, BareMinorPiecesAreDrawn) {
    struct Case {
        const char* fen;
        bool draw;
    } cases[] = {
        {"7k/8/8/8/8/8/8/K7 w - - 0 1", true},     {"7k/8/8/8/8/8/8/KN6 w - - 0 1", true},
        {"7k/8/8/8/8/8/8/Kb6 w - - 0 1", true},    {"7k/8/8/8/8/8/8/KNN5 w - - 0 1", false},
        {"7k/8/8/8/8/8/8/KBb5 w - - 0 1", false},  {"7k/8/8/8/8/8/8/KP6 w - - 0 1", false},
        {"7k/8/8/8/8/8/8/KR6 w - - 0 1", false},   {"7k/8/8/8/8/8/8/Kq6 w - - 0 1", false},
    };
    for (const Case& c : cases) {
        Position p = from_fen(c.fen);
        auto w = fresh_worker(p);
        EXPECT_EQ(is_draw(*w, p, 1), c.draw) << c.fen;
    }
}

TEST_F(SearchTest, DrawScoreFollowsContemptAndStaysOutOfTheMateRange) {
    {
        ContemptGuard contempt(10);
        EXPECT_EQ(draw_score(0), -20);
        EXPECT_EQ(draw_score(3), 20);
    }
    {
        ContemptGuard contempt(500);
        EXPECT_EQ(draw_score(1), 1000);
    }
    {
        ContemptGuard contempt(INT32_MAX);
        EXPECT_EQ(draw_score(1), 30000);
        EXPECT_LT(draw_score(1), MATE_BOUND);
    }
    {
        ContemptGuard contempt(INT32_MIN);
        EXPECT_EQ(draw_score(1), -30000);
    }
}

TEST_F(SearchTest, NodeEvalAfterANullMoveMirrorsTheParent) {
    Position p = from_fen("4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1");
    auto w = fresh_worker(p);
    const int expected = evaluate(*w, p) + TEMPO;
    w->key_stack.keys[0] = p.key ^ ZobristTurn;  // looks like a null move into the root
    w->key_stack.keys[1] = p.key;
    w->key_stack.count = 2;
    w->evalStack[0] = 1234;
    const uint64_t before = worker_nodes(*w);
    EXPECT_EQ(node_eval(*w, p, 1), 34 - 1234);
    EXPECT_EQ(worker_nodes(*w), before);  // no evaluation spent
    // At the root there is no parent value to mirror.
    EXPECT_EQ(node_eval(*w, p, 0), expected);
    EXPECT_EQ(worker_nodes(*w), before + 1);

    Position check = from_fen("4k3/8/8/8/8/8/8/R3K2r w - - 0 1");
    EXPECT_EQ(node_eval(*w, check, 1), -MATE);
}

TEST_F(SearchTest, QuiescenceStandsPatOnAQuietPosition) {
    Position p = from_fen("4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1");
    auto w = fresh_worker(p);
    const int staticValue = evaluate(*w, p) + TEMPO;
    Move pv[MAX_PLY + 1];
    pv[0] = 77;
    EXPECT_EQ(qsearch(*w, p, 0, 0, -MATE, MATE, false, pv), staticValue);
    EXPECT_EQ(pv[0], 77);  // not a PV node: the line is left alone
    // Standing pat at or above beta stores nothing.
    Position q = from_fen("4k3/8/8/8/8/2N5/8/4K3 w - - 0 1");
    const int qValue = evaluate(*w, q) + TEMPO;
    EXPECT_EQ(qsearch(*w, q, 0, 0, qValue - 10, qValue - 9, false, pv), qValue);
    HashHit hit;
    EXPECT_FALSE(hash_probe(q.key, 0, hit));
}

// ---------------------------------------------------------------- searches

// True when the side to move mates within `moves` of its own moves, whatever the defence.
bool forces_mate(const Position& pos, int moves) {
    if (moves <= 0) return false;
    Move list[MAX_MOVES];
    int n = generate_legal(pos, list);
    for (int i = 0; i < n; ++i) {
        Position child;
        position_play(child, pos, list[i]);
        Move replies[MAX_MOVES];
        int r = generate_legal(child, replies);
        if (r == 0) {
            if (child.checkers) return true;
            continue;
        }
        if (moves == 1) continue;
        bool all = true;
        for (int j = 0; j < r && all; ++j) {
            Position next;
            position_play(next, child, replies[j]);
            all = forces_mate(next, moves - 1);
        }
        if (all) return true;
    }
    return false;
}

struct Searched {
    int score;
    std::vector<Move> pv;
    uint64_t nodes;
};

// Depths 1 to `depth` with the widest window over one Worker and table, both fresh at the
// start, as a search thread deepens (without the aspiration windows).
Searched search_fresh(const char* fen, int depth) {
    fresh_search_state();
    Position root = from_fen(fen);
    auto w = fresh_worker(root);
    Move pv[MAX_PLY + 1];
    Searched s;
    for (int d = 1; d <= depth; ++d) s.score = search(*w, root, 0, d, -MATE, MATE, pv, 0);
    for (int i = 0; pv[i]; ++i) s.pv.push_back(pv[i]);
    s.nodes = worker_nodes(*w);
    EXPECT_EQ(w->key_stack.count, 1);
    return s;
}

TEST_F(SearchTest, FindsMatesWithExactScores) {
    struct Case {
        const char* fen;
        int moves;
        int depth;
        Move first;  // 0 when several first moves mate as fast
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, 2, mv("a1", "a8")},
        {"6k1/8/8/8/8/8/8/RR2K3 w - - 0 1", 2, 4, 0},
        {"2k5/8/8/8/6R1/6R1/4K3/8 w - - 0 1", 3, 6, 0},
    };
    for (const Case& c : cases) {
        Position p = from_fen(c.fen);
        ASSERT_TRUE(forces_mate(p, c.moves)) << c.fen;
        ASSERT_FALSE(forces_mate(p, c.moves - 1)) << c.fen;
        Searched s = search_fresh(c.fen, c.depth);
        EXPECT_EQ(s.score, MATE - (2 * c.moves - 1)) << c.fen;
        ASSERT_EQ(s.pv.size(), size_t(2 * c.moves - 1)) << c.fen;
        if (c.first) {
            EXPECT_EQ(s.pv[0], c.first) << c.fen;
        }
        // The line really ends in mate.
        Position line = p;
        for (Move m : s.pv) {
            Position next;
            position_play(next, line, m);
            line = next;
        }
        Move none[MAX_MOVES];
        EXPECT_EQ(generate_legal(line, none), 0) << c.fen;
        EXPECT_NE(line.checkers, 0u) << c.fen;
    }
    // The mated side reads the same distance with the sign reversed.
    EXPECT_EQ(search_fresh("6k1/R7/8/8/8/8/8/1R2K3 b - - 0 1", 4).score, -(MATE - 2));
}

TEST_F(SearchTest, StalemateScoresAsADraw) {
    ContemptGuard contempt(10);
    const char* stalemate = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
    Searched s = search_fresh(stalemate, 3);
    EXPECT_EQ(s.score, draw_score(0));
    EXPECT_TRUE(s.pv.empty());
    // One ply in, the other side's contempt applies.
    fresh_search_state();
    Position p = from_fen(stalemate);
    auto w = fresh_worker(p);
    Move pv[MAX_PLY + 1];
    EXPECT_EQ(search(*w, p, 1, 2, -MATE, MATE, pv, 0), 20);
    // White to move can stalemate or mate: it mates.
    EXPECT_EQ(search_fresh("7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", 2).score, 31999);
}

TEST_F(SearchTest, SearchIsDeterministicFromFreshTables) {
    const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    Searched a = search_fresh(fen, 6);
    Searched b = search_fresh(fen, 6);
    EXPECT_GT(a.nodes, 1000u);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.pv, b.pv);
    EXPECT_FALSE(a.pv.empty());
}

TEST_F(SearchTest, DepthIsClampedToTheTableRange) {
    // Every child of a bare-kings root is a draw, so even a huge depth returns at once.
    const char* fen = "7k/8/8/8/8/8/8/K7 w - - 0 1";
    ContemptGuard contempt(10);
    fresh_search_state();
    Position p = from_fen(fen);
    auto w = fresh_worker(p);
    Move pv[MAX_PLY + 1];
    EXPECT_EQ(search(*w, p, 0, 1000, -MATE, MATE, pv, 0), draw_score(0));
    HashHit hit;
    ASSERT_TRUE(hash_probe(p.key, 0, hit));
    EXPECT_EQ(hit.depth, MAX_DEPTH);
}

TEST_F(SearchTest, ManyQuietMovesStayInsideTheReductionTable) {
    // Over 191 late quiet moves at the root go through the reduced search.
    const char* fen = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1";
    Searched s = search_fresh(fen, 2);
    ASSERT_FALSE(s.pv.empty());
    Position p = from_fen(fen);
    Move legal[MAX_MOVES];
    int n = generate_legal(p, legal);
    EXPECT_NE(std::find(legal, legal + n, s.pv[0]), legal + n);
}

TEST_F(SearchTest, StopFlagUnwindsTheSearch) {
    Position p = from_fen(START_FEN);
    auto w = fresh_worker(p);
    Move pv[MAX_PLY + 1];
    stop_flag.store(true);
    EXPECT_THROW(search(*w, p, 0, 5, -MATE, MATE, pv, 0), SearchStopped);
    stop_flag.store(false);
}

TEST_F(SearchTest, RootTriesTheReportedBestMoveFirst) {
    // A window so low that the first move searched fails high and ends the loop: the PV
    // then names the move the root tried first.
    Position p = from_fen(START_FEN);
    auto first_root_move = [&](int lastDepth, Move best) {
        fresh_search_state();
        {
            std::lock_guard<std::mutex> guard(info.lock);
            info.last_depth = lastDepth;
            info.best_move = best;
        }
        auto w = fresh_worker(p);
        Move pv[MAX_PLY + 1];
        search(*w, p, 0, 1, -MATE, -MATE + 2, pv, 0);
        return pv[0];
    };
    EXPECT_EQ(first_root_move(1, mv("a2", "a3")), mv("a2", "a3"));
    // Before any completed depth the report is not consulted: generation order decides.
    EXPECT_EQ(first_root_move(0, mv("a2", "a3")), mv("b1", "a3"));
}

}  // namespace
