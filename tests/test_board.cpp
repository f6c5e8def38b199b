// Attack tables, Zobrist keys, FEN reading and writing, making moves and move text.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "gen.h"
#include "notation.h"
#include "suite_data.h"
#include "uci.h"

namespace {

// Squares count from a1 = 0 along the ranks to h8 = 63, so "e4" gives 4 + 8 * 3 = 28. Only the
// first two characters are read and nothing is range-checked, so callers must pass a valid
// lower-case square name.
int sq(const char* text) { return (text[0] - 'a') + 8 * (text[1] - '1'); }

Bitboard squares(std::initializer_list<const char*> list) {
    Bitboard b = 0;
    for (const char* s : list) b |= square_bb(sq(s));
    return b;
}

// Goes through the reader that gives no verdict; position_read_fen, tested below, is the one that
// returns false with an error text. The garbage test relies on this helper taking any text.
Position from_fen(const char* fen) {
    Position p;
    position_from_fen(p, fen);
    return p;
}

// The text ends at the half-move clock: no move number is written, so expected strings in these
// tests stop after five fields.
std::string fen_of(const Position& p) {
    char buffer[128];
    position_to_fen(p, buffer);
    return buffer;
}

// Six bytes hold the longest move text, such as "b7b8q", and its terminator. The castling notation
// follows options.chess960 at the moment of the call, so a test must set the mode before calling.
std::string text_of(const Position& p, Move m) {
    char buffer[6];
    move_to_text(p, m, buffer, options.chess960);
    return buffer;
}

// Field by field, so padding bytes never matter.
bool same(const Position& a, const Position& b) {
    return std::memcmp(a.colourBB, b.colourBB, sizeof a.colourBB) == 0 &&
           std::memcmp(a.pieceBB, b.pieceBB, sizeof a.pieceBB) == 0 && a.castlingRooks == b.castlingRooks &&
           a.enemyAttacks == b.enemyAttacks && a.checkers == b.checkers && a.key == b.key &&
           a.pawnKingKey == b.pawnKingKey && a.pieceMaterial[0] == b.pieceMaterial[0] &&
           a.pieceMaterial[1] == b.pieceMaterial[1] && a.pstScore == b.pstScore &&
           std::memcmp(a.board, b.board, sizeof a.board) == 0 && a.sideToMove == b.sideToMove &&
           a.epSquare == b.epSquare && a.rule50 == b.rule50;
}

// Sets the castling notation for one scope. The member initialiser stores the old value before the
// constructor body overwrites it, and the destructor puts it back even when a fatal assertion
// leaves the test early. Two guards in one scope unwind in reverse order, so the outermost value
// is what remains.
struct Chess960Mode {
    bool saved = options.chess960;
    explicit Chess960Mode(bool on) { options.chess960 = on; }
    ~Chess960Mode() { options.chess960 = saved; }
};

// The slow walk the magic tables must reproduce.
Bitboard walk(int s, Bitboard occ, bool diagonal) {
    // Each step is a {rank, file} pair, matching d[0] and d[1] in the loop below.
    static const int rook[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const int bishop[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    Bitboard set = 0;
    for (auto& d : diagonal ? bishop : rook) {
        // Starts one step away, so the slider's own square is not in the set. Rank and file are
        // bounded separately; stepping on the square number alone would let a ray run off the
        // h-file and onto the a-file.
        for (int r = rank_of(s) + d[0], f = file_of(s) + d[1]; r >= 0 && r < 8 && f >= 0 && f < 8; r += d[0], f += d[1]) {
            set |= square_bb(r * 8 + f);
            // The test comes after the square is added, so the first occupied square belongs to
            // the attack set whatever its colour. Callers have to remove their own pieces
            // themselves.
            if (occ & square_bb(r * 8 + f)) break;
        }
    }
    return set;
}

TEST(Tables, LinesAndLeapers) {
    // A segment includes both its ends. Squares that share no line, such as a1 and b3 below, give
    // an empty set, and a square paired with itself gives just that square.
    EXPECT_EQ(LineSegment[sq("a1")][sq("h8")], 0x8040201008040201ULL);
    EXPECT_EQ(LineSegment[sq("e1")][sq("h1")], squares({"e1", "f1", "g1", "h1"}));
    EXPECT_EQ(LineSegment[sq("a1")][sq("b3")], 0u);
    EXPECT_EQ(LineSegment[sq("d4")][sq("d4")], squares({"d4"}));
    // A ray starts on the first square, passes through the second and runs on to the board edge.
    // It does not extend backwards: f1 towards e1 gives a1 to f1, without g1 and h1.
    EXPECT_EQ(LineRay[sq("a1")][sq("b2")], 0x8040201008040201ULL);
    EXPECT_EQ(LineRay[sq("e1")][sq("f1")], squares({"e1", "f1", "g1", "h1"}));
    EXPECT_EQ(LineRay[sq("f1")][sq("e1")], squares({"a1", "b1", "c1", "d1", "e1", "f1"}));
    EXPECT_EQ(KnightAttackSet[sq("a1")], squares({"b3", "c2"}));
    EXPECT_EQ(KingAttackSet[sq("h8")], squares({"g8", "g7", "h7"}));
    EXPECT_EQ(PawnAttackSet[WHITE][sq("a2")], squares({"b3"}));
    EXPECT_EQ(PawnAttackSet[WHITE][sq("h8")], 0u);
    EXPECT_EQ(PawnAttackSet[BLACK][sq("e1")], 0u);
    // File and rank masks are indexed from 0, so this is the d- and f-files from rank 3 upwards:
    // the pawn's own rank is excluded. For Black "front" means towards rank 1, as the next check
    // shows.
    EXPECT_EQ(FrontAdjacent[WHITE][sq("e2")], (FileMask[3] | FileMask[5]) & ~(RankMask[0] | RankMask[1]));
    EXPECT_EQ(FrontFile[BLACK][sq("e7")], FileMask[4] & ~(RankMask[6] | RankMask[7]));
    EXPECT_EQ(FrontFile[WHITE][sq("e8")], 0u);
    EXPECT_EQ(AdjacentFileMask[0], FileMask[1]);
    EXPECT_EQ(KingDistance[sq("a1")][sq("h8")], 7);
    EXPECT_EQ(KingDistance[sq("e4")][sq("e4")], 0);
    EXPECT_EQ(rook_attacks(sq("a1"), 0), (FileMask[0] | RankMask[0]) & ~square_bb(0));
    // The blocker on a4 is attacked but a5 and beyond are not, while the open first rank is
    // unaffected.
    EXPECT_EQ(rook_attacks(sq("a1"), squares({"a4"})), squares({"a2", "a3", "a4"}) | (RankMask[0] & ~square_bb(0)));
}

TEST(Tables, MagicLookupsMatchTheWalkForEveryOccupancy) {
    for (int s = 0; s < 64; s++) {
        for (int diagonal = 0; diagonal < 2; diagonal++) {
            Bitboard mask = diagonal ? BishopMask[s] : RookMask[s];
            // The shift leaves exactly as many index bits as the mask has squares, so each
            // occupancy subset of the mask can have its own slot.
            EXPECT_EQ(64 - popcount(mask), diagonal ? BishopShift[s] : RookShift[s]);
            Bitboard o = 0;
            // Runs at least once because the first occupancy is the empty one, and the same value
            // 0 marks the end of the cycle.
            do {
                Bitboard got = diagonal ? bishop_attacks(s, o) : rook_attacks(s, o);
                // Fatal on purpose in effect: the first mismatch ends the test rather than
                // repeating the message for thousands of occupancies.
                ASSERT_EQ(got, walk(s, o, diagonal)) << "square " << s << (diagonal ? " bishop" : " rook");
                ASSERT_FALSE(got & square_bb(s));
                // Steps through every subset of the mask: subtracting the mask carries across the
                // bits outside it, and the AND drops them again. With mask 101 the values run 000,
                // 001, 100, 101 and back to 000, which ends the loop.
                o = (o - mask) & mask;
            } while (o);
        }
    }
    // The last square's offset plus its number of entries is the end of the shared table. A rook
    // on h8 has 12 mask squares, hence 4096 entries starting at 98304; the bishop there has 6,
    // hence 64 entries starting at 5184.
    EXPECT_EQ(RookAttacks[63] + (1 << popcount(RookMask[63])), 102400);
    EXPECT_EQ(BishopAttacks[63] + (1 << popcount(BishopMask[63])), 5248);
}

TEST(Zobrist, KeysFollowTheDrawOrder) {
    // Literal keys pin both the generator and the order in which the tables are filled. Reordering
    // the fill changes keys even though play would still look normal.
    EXPECT_EQ(ZobristPiece[WHITE][KNIGHT][0], 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(ZobristEnPassant[64], 0xB59016B59E4FAE77ULL);
    EXPECT_EQ(ZobristTurn, 0xBA969207A2D24A3EULL);
    Position start = from_fen(START_FEN);
    EXPECT_EQ(start.key, 0x08A8B0883E90B864ULL);
    EXPECT_EQ(start.pawnKingKey, 0x5D16A0CAF2E72135ULL);
    Position black = from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    // XOR cancels everything the two positions share, leaving only the side-to-move key.
    EXPECT_EQ(black.key ^ start.key, ZobristTurn);
    Position none = from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");
    // Rights are keyed by the rook's square, here a1, h1, a8 and h8, and a position without rights
    // mixes in no castling key at all.
    EXPECT_EQ(none.key ^ start.key, ZobristCastling[0] ^ ZobristCastling[7] ^ ZobristCastling[56] ^ ZobristCastling[63]);
}

// castlingRooks holds the rooks of both sides that still carry a right, as one bitboard. K and Q
// letters and rook-file letters both lead to the same representation.
TEST(Fen, CastlingField) {
    struct Case {
        const char* fen;
        Bitboard rooks;
    } cases[] = {
        {START_FEN, squares({"a1", "h1", "a8", "h8"})},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", squares({"a1", "h1", "a8", "h8"})},
        {"nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBQKBRN w Gg - 0 1", squares({"g1", "g8"})},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", 0},
        // letters naming no rook are ignored
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", 0},
        {"4k3/8/8/8/8/8/8/R3K3 w Ka - 0 1", squares({"a1"})},
        {"r3k3/8/8/8/8/8/8/4K3 w Cc - 0 1", 0},
        // a right whose king has left its first rank still stands as written
        {"r7/4k3/8/8/8/8/8/R3K3 w Qq - 0 1", squares({"a1", "a8"})},
    };
    for (const Case& c : cases) EXPECT_EQ(from_fen(c.fen).castlingRooks, c.rooks) << c.fen;
    EXPECT_EQ(from_fen("r7/4k3/8/8/8/8/8/R3K3 w Qq - 0 1").key ^ from_fen("r7/4k3/8/8/8/8/8/R3K3 w - - 0 1").key,
              ZobristCastling[sq("a1")] ^ ZobristCastling[sq("a8")]);
}

TEST(Fen, EnPassantFieldStandsWithoutACapturer) {
    Position p = from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(p.epSquare, sq("e3"));
    Position q = from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    // Having no en passant square has a key of its own, so setting a square swaps one key for the
    // other instead of merely adding one. Code that updates the key must take out the old entry
    // first.
    EXPECT_EQ(p.key ^ q.key, ZobristEnPassant[sq("e3")] ^ ZobristEnPassant[NO_SQUARE]);
}

TEST(Fen, WriteBackGivesTheFirstFiveFields) {
    int checked = 0;
    for (std::string fen : suite_fens("standard.epd", 1)) {
        // A FEN ending in "- 0 1" becomes one ending in "- 0", which is the form the writer
        // produces.
        fen = fen.substr(0, fen.rfind(' '));  // drop the move number
        if (fen.empty()) continue;
        EXPECT_EQ(fen_of(from_fen(fen.c_str())), fen);
        checked++;
    }
    // Empty FENs are skipped silently, so the count shows that the loop really compared something.
    EXPECT_GT(checked, 100);
    EXPECT_EQ(fen_of(from_fen(START_FEN)), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0");
    // Chess960 rights are written with K and Q, on the side of the king where the rook stands.
    EXPECT_EQ(fen_of(from_fen("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 3 9")), "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 3");
    // The half-move clock is written back as read; an absurd one saturates and stays positive.
    EXPECT_EQ(fen_of(from_fen("4k3/8/8/8/8/8/8/4K2R w K - 12345 90")), "4k3/8/8/8/8/8/8/4K2R w K - 12345");
    // The clock text has twenty digits, more than a 64-bit integer can hold. The quiet rook move
    // that follows adds one, so the saturated value has to leave headroom for further play.
    Position huge = from_fen("4k3/8/8/8/8/8/8/4K2R w K - 99999999999999999999 90"), after;
    position_play(after, huge, make_move(sq("h1"), sq("h2")));
    EXPECT_GT(huge.rule50, 12345);
    EXPECT_EQ(after.rule50, huge.rule50 + 1);
}

TEST(Fen, ReadRejectsImpossiblePositionsAndKeepsTheOldOne) {
    // Besides broken syntax the list covers text that parses but cannot be played: missing or
    // doubled kings, pawns on the first or last rank, and the side not to move standing in check,
    // as with the rook on h1 against the king on e1 and Black to move.
    const char* bad[] = {
        "",
        "   ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1",
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKKNR w kq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNP w kq - 0 1",
        "pnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",
        "4k3/8/8/8/8/8/8/4K2r b - - 0 1",
        "4k3/8/8/8/8/8/8/3K1k2 w - - 0 1",
        "QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K6k w - - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i6 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e66 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1",     // no black pawn on e5
        "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 2",   // wrong rank for white to move
        "rnbqkbnr/pppp1ppp/4n3/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 2", // square behind the pawn taken
        "rnbqk1nr/ppppbppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 2",   // the pawn's start square taken
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1",
    };
    Position kept = from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    for (const char* fen : bad) {
        // Starting from a copy of a known position lets the comparison below detect a reader that
        // fills in some fields before it finds the error.
        Position p = kept;
        std::string error;
        EXPECT_FALSE(position_read_fen(p, fen, error)) << fen;
        EXPECT_FALSE(error.empty()) << fen;
        // An error message has to stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_TRUE(same(p, kept)) << fen;
    }
    std::string longText(5000, '/');
    Position p = kept;
    std::string error;
    EXPECT_FALSE(position_read_fen(p, longText.c_str(), error));
}

TEST(Fen, ReadAcceptsWhatTheEngineCanPlay) {
    // The two counters may be left out, as the second entry shows, whereas the en passant field is
    // required: the same text without it is in the rejected list. Castling letters that name no
    // rook are accepted and ignored.
    const char* good[] = {
        START_FEN,
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 2",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",
    };
    for (const char* fen : good) {
        Position p;
        std::string error;
        EXPECT_TRUE(position_read_fen(p, fen, error)) << fen << ": " << error;
        Position q = from_fen(fen);
        // For text the strict reader accepts, both readers must produce the same record.
        EXPECT_TRUE(same(p, q)) << fen;
    }
}

// Whatever the text, reading stays inside the record and what is accepted is consistent.
TEST(Fen, GarbageNeverBreaksTheRecord) {
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    const std::string alphabet = "KQRBNPkqrbnp12345678/ -wabcdefghAH36x";
    for (int i = 0; i < 20000; i++) {
        std::string text;
        int length = int(rng() % 90);
        for (int j = 0; j < length; j++) text += alphabet[rng() % alphabet.size()];
        Position p = from_fen(text.c_str());
        EXPECT_EQ(p.colourBB[WHITE] & p.colourBB[BLACK], 0u);
        std::string error;
        Position accepted;
        if (position_read_fen(accepted, text.c_str(), error)) {
            // Compares written forms rather than the input, because the input may spell the same
            // position differently, for instance with file letters that are written back as K and
            // Q.
            EXPECT_EQ(fen_of(from_fen(fen_of(accepted).c_str())), fen_of(accepted)) << text;
        }
    }
}

TEST(Position, PinnedPiecesAndAttacksBehindTheKing) {
    EXPECT_EQ(pinned_pieces(from_fen("4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1")), squares({"e2"}));
    // With two pieces between rook and king, moving either one still leaves the king covered, so
    // neither counts as pinned.
    EXPECT_EQ(pinned_pieces(from_fen("4r1k1/8/8/8/8/4B3/4N3/4K3 w - - 0 1")), 0u);
    Position check = from_fen("4r1k1/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(pinned_pieces(check), 0u);
    EXPECT_EQ(check.checkers, squares({"e8"}));
    EXPECT_EQ(pinned_pieces(from_fen("6k1/8/8/8/1q6/8/3n4/4K3 w - - 0 1")), 0u) << "an enemy piece is not pinned";
    Position rank = from_fen("6k1/8/8/8/8/8/8/r3K3 w - - 0 1");
    // The squares behind the king, seen from the rook on a1, count as attacked although the king
    // stands in between. Without this, a king in check could seem to escape by stepping back along
    // the same line.
    EXPECT_EQ(rank.enemyAttacks & squares({"f1", "g1", "h1"}), squares({"f1", "g1", "h1"}));
    EXPECT_EQ(rank.checkers, squares({"a1"}));
    Position quiet = from_fen(START_FEN);
    EXPECT_EQ(quiet.checkers, 0u);
    // Attacks include squares held by Black's own pieces, which is what makes a defended piece
    // untouchable for the king. Only the rooks on a8 and h8 have no defender in the starting
    // position.
    EXPECT_EQ(quiet.enemyAttacks, RankMask[5] | ((RankMask[6] | RankMask[7]) & ~squares({"a8", "h8"})));
}

// Gives 0 when the text is not a legal move, so the strings passed here must be legal in the
// position and written in the current castling notation.
Move parse(const Position& p, const char* text) { return move_parse_legal(p, text, options.chess960); }

TEST(Play, IncrementalFieldsAndRights) {
    Position start = from_fen(START_FEN), after;
    position_play(after, start, parse(start, "e2e4"));
    EXPECT_EQ(after.epSquare, NO_SQUARE) << "no black pawn can take on e3";
    // Playing the move drops a useless en passant square, unlike reading a FEN, which keeps the
    // field as written. The expected key therefore comes from a FEN with "-".
    EXPECT_EQ(after.key, from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").key);
    EXPECT_EQ(after.rule50, 0);

    Position knight;
    position_play(knight, start, parse(start, "g1f3"));
    EXPECT_EQ(knight.rule50, 1);

    // the double push is recorded next to an enemy pawn even when that pawn is pinned
    Position pushed = from_fen("4k3/8/8/8/3p4/8/4P3/3RK3 w - - 5 1");
    // The rook on d1 pins the d4 pawn to the king on d8, so taking on e3 would be illegal. A set
    // epSquare thus promises only a neighbouring enemy pawn, not a legal capture.
    Position pinned = from_fen("3k4/8/8/8/3p4/8/4P3/3RK3 w - - 5 1");
    position_play(after, pushed, parse(pushed, "e2e4"));
    EXPECT_EQ(after.epSquare, sq("e3"));
    position_play(after, pinned, parse(pinned, "e2e4"));
    EXPECT_EQ(after.epSquare, sq("e3"));

    // The mode must be off before the next parse, since "e1g1" means castling only in the standard
    // notation.
    Chess960Mode off(false);
    Position castle = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 1");
    position_play(after, castle, parse(castle, "e1g1"));
    EXPECT_EQ(fen_of(after), "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 0");
    // One capture removes two rights: White's a1 rook has left its square and Black's a8 rook is
    // gone, so "KQkq" becomes "Kk".
    position_play(after, castle, parse(castle, "a1a8"));
    EXPECT_EQ(fen_of(after), "R3k2r/8/8/8/8/8/8/4K2R b Kk - 0");
    position_play(after, castle, parse(castle, "h1h5"));
    EXPECT_EQ(fen_of(after), "r3k2r/8/8/7R/8/8/8/R3K3 b Qkq - 8");

    // Castling is encoded as the king moving onto its own rook. The king ends on c1 and the rook
    // on d1, whatever squares they started from.
    Position b1 = from_fen("4k3/8/8/8/8/8/8/RK6 w A - 0 1");
    position_play(after, b1, make_move(sq("b1"), sq("a1")));
    EXPECT_EQ(fen_of(after), "4k3/8/8/8/8/8/8/2KR4 b - - 0");
    // King and rook trade places here, so each lands on the square the other one leaves. Clearing
    // a start square after placing the pieces would erase one of them.
    Position f1 = from_fen("4k3/8/8/8/8/8/8/5KR1 w G - 0 1");
    position_play(after, f1, make_move(sq("f1"), sq("g1")));
    EXPECT_EQ(fen_of(after), "4k3/8/8/8/8/8/8/5RK1 b - - 0");

    Position ep = from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    position_play(after, ep, parse(ep, "e5d6"));
    EXPECT_EQ(fen_of(after), "4k3/8/3P4/8/8/8/8/4K3 b - - 0");
    // The captured pawn stands on d5, not on the target square d6, and its key has to leave the
    // pawn and king key as well.
    EXPECT_EQ(after.pawnKingKey, from_fen("4k3/8/3P4/8/8/8/8/4K3 b - - 0 1").pawnKingKey);
    EXPECT_EQ(after.pieceMaterial[BLACK], 0);

    Position promo = from_fen("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    position_play(after, promo, parse(promo, "b7b8q"));
    EXPECT_EQ(after.pieceMaterial[WHITE], PieceValue[QUEEN]);
    EXPECT_EQ(after.pawnKingKey, from_fen("1Q2k3/8/8/8/8/8/8/4K3 b - - 0 1").pawnKingKey);
    EXPECT_EQ(after.checkers, squares({"b8"}));

    Position passed;
    // A pass hands over the move and drops the en passant square, hence the "-" in the expected
    // FEN, but leaves the half-move clock as it was.
    position_pass(passed, ep);
    EXPECT_EQ(passed.key, from_fen("4k3/8/8/3pP3/8/8/8/4K3 b - - 0 1").key);
    EXPECT_EQ(passed.rule50, ep.rule50);
}

// Every incremental field must equal what reading the position afresh gives.
void expect_fresh(const Position& p, const std::string& context, int& skipped) {
    Position fresh = from_fen(fen_of(p).c_str());
    // Rights are keyed by rook square, so a letter resolved to a different rook would make the
    // keys differ without any error in the updates. Such positions are counted, and the caller
    // limits how many there may be.
    if (fresh.castlingRooks != p.castlingRooks) {  // K/Q letters name another rook of that side
        skipped++;
        return;
    }
    // The separate checks come first so that a failure names the field; the full comparison at the
    // end covers the rest.
    ASSERT_EQ(p.key, fresh.key) << context;
    ASSERT_EQ(p.pawnKingKey, fresh.pawnKingKey) << context;
    ASSERT_EQ(p.pieceMaterial[WHITE], fresh.pieceMaterial[WHITE]) << context;
    ASSERT_EQ(p.pieceMaterial[BLACK], fresh.pieceMaterial[BLACK]) << context;
    ASSERT_TRUE(p.pstScore == fresh.pstScore) << context;
    ASSERT_TRUE(same(p, fresh)) << context;
}

TEST(Play, RandomGamesKeepIncrementalFieldsExact) {
    // Every third of 128 positions gives 43 and every 24th of 960 gives 40, so 83 starting
    // positions with four games each, and at most 200 plies a game.
    std::vector<std::string> fens = suite_fens("standard.epd", 3);
    for (const std::string& f : suite_fens("chess960.epd", 24)) fens.push_back(f);
    std::mt19937_64 rng(2024);
    int castlings = 0, enPassants = 0, promotions = 0, skipped = 0, plies = 0;
    for (const std::string& fen : fens) {
        for (int game = 0; game < 4; game++) {
            Position p = from_fen(fen.c_str());
            for (int ply = 0; ply < 200; ply++) {
                Move list[MAX_MOVES], special[MAX_MOVES];
                int n = generate_legal(p, list), s = 0;
                if (n == 0) break;
                for (int i = 0; i < n; i++) {
                    int f = move_from(list[i]), t = move_to(list[i]);
                    // An ordinary king move cannot land on a piece of its own side, so this test
                    // alone identifies castling.
                    bool castling = p.board[f] == KING && (p.colourBB[p.sideToMove] & square_bb(t));
                    // No capture test is needed: the enemy pawn stands directly in front of the en
                    // passant square, so a pawn can reach it only diagonally.
                    bool ep = p.board[f] == PAWN && t == p.epSquare;
                    // Ordinary moves carry 0x6000 above the two squares, as in 0x670C for e2e4,
                    // and promotions are encoded below that, so a comparison is enough to pick
                    // them out.
                    if (castling || ep || list[i] <= 0x5FFF) special[s++] = list[i];
                }
                // Rare moves are chosen about half the time when there are any, since uniform
                // choice would seldom reach them. Testing s first also avoids a remainder by zero.
                Move m = s && rng() % 2 ? special[rng() % unsigned(s)] : list[rng() % unsigned(n)];
                int f = move_from(m), t = move_to(m);
                // Counted before the move is played, because the tests need the board and side to
                // move as they were.
                castlings += p.board[f] == KING && (p.colourBB[p.sideToMove] & square_bb(t));
                enPassants += p.board[f] == PAWN && t == p.epSquare;
                promotions += m <= 0x5FFF;
                Position next;
                position_play(next, p, m);
                p = next;
                plies++;
                expect_fresh(p, fen + " reached " + fen_of(p), skipped);
                // A fatal assertion only returns from the helper, so the loop has to check for it
                // and stop itself.
                if (HasFatalFailure()) return;
            }
        }
    }
    // These totals show that the special moves were actually exercised, and the last one that
    // skipped comparisons stayed under a tenth.
    EXPECT_GT(castlings, 50);
    EXPECT_GT(enPassants, 50);
    EXPECT_GT(promotions, 50);
    EXPECT_LT(skipped, plies / 10);
}

TEST(MoveText, ReadsAndWritesBothCastlingNotations) {
    Position start = from_fen(START_FEN);
    // The from square takes the low six bits and the to square the next six: 12 + 28 * 64 = 0x70C,
    // plus 0x6000 for a move without promotion.
    EXPECT_EQ(move_from_text(start, "e2e4", options.chess960), 0x670C);
    EXPECT_EQ(text_of(start, 0x670C), "e2e4");
    EXPECT_EQ(text_of(start, 0), "0000");

    Position castle = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Position black = from_fen("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
    Position blocked = from_fen("r3k2r/8/8/8/8/8/8/R3KN1R w KQkq - 0 1");
    {
        Chess960Mode off(false);
        EXPECT_EQ(move_from_text(castle, "e1g1", options.chess960), make_move(sq("e1"), sq("h1")));
        EXPECT_EQ(move_from_text(castle, "e1c1", options.chess960), make_move(sq("e1"), sq("a1")));
        EXPECT_EQ(move_from_text(black, "e8c8", options.chess960), make_move(sq("e8"), sq("a8")));
        EXPECT_EQ(move_from_text(castle, "e1f1", options.chess960), make_move(sq("e1"), sq("f1")));
        // The knight on f1 prevents castling, so the text becomes a plain king move to g1. That
        // move is not legal: move_from_text only translates, and rejecting it is left to
        // move_parse_legal.
        EXPECT_EQ(move_from_text(blocked, "e1g1", options.chess960), make_move(sq("e1"), sq("g1"))) << "not castling here";
        EXPECT_EQ(text_of(castle, make_move(sq("e1"), sq("h1"))), "e1g1");
        EXPECT_EQ(text_of(black, make_move(sq("e8"), sq("a8"))), "e8c8");
        EXPECT_EQ(move_parse_legal(castle, "e1h1", options.chess960), make_move(sq("e1"), sq("h1"))) << "king onto rook is unambiguous";
    }
    {
        Chess960Mode on(true);
        EXPECT_EQ(move_from_text(castle, "e1h1", options.chess960), make_move(sq("e1"), sq("h1")));
        EXPECT_EQ(move_from_text(castle, "e1g1", options.chess960), make_move(sq("e1"), sq("g1")));
        EXPECT_EQ(text_of(castle, make_move(sq("e1"), sq("h1"))), "e1h1");
        // With Chess960 notation on, the same text is a two-square king step, which no legal move
        // matches.
        EXPECT_EQ(move_parse_legal(castle, "e1g1", options.chess960), 0);
    }

    // Chess960 kings next to their rooks: the text never names a square off the board.
    struct Case {
        const char* fen;
        const char *from, *rook, *standard;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1", "h1", "g1g1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1", "a1", "b1c1"},
        {"rk6/8/8/8/8/8/8/4K3 b a - 0 1", "b8", "a8", "b8c8"},
    };
    for (const Case& c : cases) {
        Position p = from_fen(c.fen);
        Move m = make_move(sq(c.from), sq(c.rook));
        Chess960Mode off(false);
        EXPECT_EQ(text_of(p, m), c.standard);
        // "b1c1" could also be read as a single king step, since c1 is empty. The castling reading
        // is expected to win, so that the written text leads back to the same move.
        EXPECT_EQ(move_parse_legal(p, c.standard, options.chess960), m) << c.fen;
        // Both guards live until the end of this pass; the later one takes effect now and is
        // undone first.
        Chess960Mode on(true);
        EXPECT_EQ(text_of(p, m), std::string(c.from) + c.rook);
        EXPECT_EQ(move_parse_legal(p, text_of(p, m).c_str(), options.chess960), m) << c.fen;
    }

    Position promo = from_fen("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(move_promotion(move_from_text(promo, "b7b8q", options.chess960)), QUEEN);
    EXPECT_EQ(text_of(promo, move_from_text(promo, "b7b8q", options.chess960)), "b7b8q");
    EXPECT_EQ(text_of(promo, move_from_text(promo, "b7b8n", options.chess960)), "b7b8n");
}

TEST(MoveText, MalformedAndIllegalTokensGiveNoMove) {
    Position start = from_fen(START_FEN);
    const char* malformed[] = {"", "e", "e2", "e2e", "e2e4qq", "i2e4", "e9e4", "e0e4", "E2E4",
                               "e2e4k", "e2e4p", "e2e4x", "e2e4Q", "e2e4.", "e2\te4", "0000"};
    for (const char* text : malformed) {
        EXPECT_EQ(move_from_text(start, text, options.chess960), 0) << text;
        EXPECT_EQ(move_parse_legal(start, text, options.chess960), 0) << text;
    }
    // These are well formed but unplayable from the start: an enemy pawn, a blocked queen, a piece
    // of one's own on the target square, or a promotion letter on a move that does not reach the
    // last rank.
    const char* illegal[] = {"e2e5", "e1e2", "e7e5", "b1d2", "a1a3", "e2e4q", "d1h5"};
    for (const char* text : illegal) EXPECT_EQ(move_parse_legal(start, text, options.chess960), 0) << text;
    Position promo = from_fen("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(move_parse_legal(promo, "b7b8", options.chess960), 0) << "a pawn reaching the last rank must promote";
    EXPECT_NE(move_parse_legal(promo, "b7b8r", options.chess960), 0);
    Position pinned = from_fen("4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1");
    EXPECT_EQ(move_parse_legal(pinned, "e2c3", options.chess960), 0);
    // A king landing on its own piece looks like the castling encoding, so it must be refused when
    // that piece is a knight.
    EXPECT_EQ(move_parse_legal(pinned, "e1e2", options.chess960), 0);
}

}  // namespace
