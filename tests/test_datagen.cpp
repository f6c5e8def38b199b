// Openings (genfens), self-play samples (datagen) and the PGN converter, as their users see
// them: through the engine's pipes and command line, and the files they write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book.h"
#include "engine_process.h"
#include "gen.h"
#include "notation.h"
#include "position.h"

namespace {

using Lines = std::vector<std::string>;

const std::string GENFENS_PREFIX = "info string genfens ";

std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "datagen_" + std::to_string(getpid()) + "_" + name;
}

Lines file_lines(const std::string& path) {
    std::ifstream in(path);
    Lines lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Each argument is a command-line argument of the engine, which gets no input.
Lines run_arguments(const Lines& args) {
    EngineProcess e(args);
    e.close_input();
    Lines out = e.read_all(60000);
    EXPECT_EQ(e.wait_exit(60000), 0);
    return out;
}

// The replies without datagen's progress lines, which come as often as time says.
Lines run_session(const Lines& commands) {
    EngineProcess e;
    for (const std::string& c : commands) e.send(c);
    e.close_input();
    Lines out = e.read_all(120000);
    EXPECT_EQ(e.wait_exit(60000), 0);
    const std::regex progress("info string datagen \\d+ positions \\d+ games \\d+ positions/s");
    std::erase_if(out, [&](const std::string& l) { return std::regex_match(l, progress); });
    return out;
}

Lines genfens_fens(const Lines& out) {
    Lines fens;
    for (const std::string& l : out)
        if (l.rfind(GENFENS_PREFIX, 0) == 0) fens.push_back(l.substr(GENFENS_PREFIX.size()));
    return fens;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string p; std::getline(in, p, sep);) parts.push_back(p);
    return parts;
}

// Placement, side, castling and en passant: what makes two positions the same.
std::string position_part(const std::string& fen) {
    std::vector<std::string> f = split(fen, ' ');
    return f.size() < 4 ? fen : f[0] + " " + f[1] + " " + f[2] + " " + f[3];
}

// A six-field FEN of a position the engine accepts and can move in.
void expect_playable_fen(const std::string& fen) {
    Position pos;
    std::string why;
    ASSERT_TRUE(position_read_fen(pos, fen.c_str(), why)) << fen << ": " << why;
    EXPECT_EQ(split(fen, ' ').size(), 6u) << fen;
    Move list[MAX_MOVES];
    EXPECT_GT(generate_legal(pos, list), 0) << fen;
}

// A book of one lost position, a queen up and more whatever the random plies do.
std::string lost_book() {
    const std::string path = scratch("lost.epd");
    std::ofstream(path) << "k7/8/8/8/8/8/8/1QQQK3 w - - 0 1\n";
    return path;
}

struct Request {
    std::string command;
    std::string reply;
};

// ---- genfens ---------------------------------------------------------------------------

TEST(Genfens, SameSeedSameOpeningsWhateverCameBefore) {
    const Lines first = run_arguments({"genfens 12 seed 7 book None", "quit"});
    ASSERT_EQ(first.size(), 12u);
    const Lines fens = genfens_fens(first);
    ASSERT_EQ(fens.size(), 12u);
    for (const std::string& fen : fens) expect_playable_fen(fen);
    EXPECT_EQ(std::set<std::string>(fens.begin(), fens.end()).size(), fens.size());
    // A search first fills the table and leaves a best move behind; the openings stay the same.
    const Lines later = run_session({"position startpos moves e2e4", "go depth 8", "isready",
                                     "genfens 12 seed 7 book None"});
    EXPECT_EQ(genfens_fens(later), fens);
    EXPECT_NE(genfens_fens(run_arguments({"genfens 12 seed 8 book None", "quit"})), fens);
}

TEST(Genfens, OpeningsFromABookAreItsPositionsPlayedOn) {
    const std::string book = DATA_DIR "/standard.epd";
    const Lines out = run_arguments({"genfens 8 seed 3 book " + book + " extra words", "quit"});
    const Lines fens = genfens_fens(out);
    ASSERT_EQ(fens.size(), 8u);
    EXPECT_EQ(out.size(), 8u);
    for (const std::string& fen : fens) expect_playable_fen(fen);
    EXPECT_EQ(genfens_fens(run_arguments({"genfens 8 seed 3 book " + book, "quit"})), fens);
}

TEST(Genfens, UnusableRequestsGiveOneLine) {
    const std::string junk = scratch("junk.epd");
    std::ofstream(junk) << "not a position\n\n8/8/8 w - -\n";
    const std::string usage = "info string usage: genfens <count> seed <seed> book <file.epd|file.pgn|None> [extra words]";
    const Request cases[] = {
        {"genfens 3 seed 1 book /no/such/book.epd", "info string cannot open book /no/such/book.epd"},
        // A device that never ends and a directory are refused before a byte is read.
        {"genfens 3 seed 1 book /dev/zero", "info string cannot read book /dev/zero"},
        {"genfens 3 seed 1 book " DATA_DIR, "info string cannot read book " DATA_DIR},
        {"genfens 3 seed 1 book " + junk, "info string no positions in book " + junk},
        {"genfens", usage},
        {"genfens 3 seed 1 book", usage},
        {"genfens three seed 1 book None", usage},
        {"genfens -3 seed 1 book None", usage},
        {"genfens 3 seed 1x book None", usage},
        {"genfens 3 sed 1 book None", usage},
        {"genfens 3 seed 1 books None", usage},
        {"genfens 1000001 seed 1 book None", usage},
    };
    for (const Request& c : cases) EXPECT_EQ(run_arguments({c.command, "quit"}), Lines{c.reply}) << c.command;
    // Only a command line that starts with genfens is run; any other still gets the syntax.
    for (const char* arg : {"genfensx 3 seed 1 book None", "quit", " bench genfens"})
        EXPECT_EQ(run_arguments({arg, "genfens 3 seed 1 book None"}),
                  Lines{"Syntax: quarvint [bench [depth [threads [hash]]]]"}) << arg;
}

// Books of positions far from equal: too few tries pass, so the filter widens a step at a
// time, said on a line each, until openings come at a steady pace. A book of a queen and
// more up takes any score; a book of mated positions gives none after the last step.
TEST(Genfens, LopsidedBooksWidenTheFilterStepByStep) {
    const std::string rookUp = scratch("rook-up.epd");
    std::ofstream(rookUp) << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBNR w Kkq - 0 1\n"
                             "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBN1 w Qkq - 0 2\n";
    const std::string mated = scratch("mated.epd");
    std::ofstream(mated) << "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1\n";
    const std::regex step("info string genfens: \\d+ of the last 1000 tries gave a new opening; now taking (.*)");
    struct Case {
        std::string book;
        uint64_t count;
        Lines steps;
        std::string last;
    };
    const Case cases[] = {
        {rookUp, 30, {"scores within 300 cp", "scores within 600 cp"}, ""},
        {lost_book(), 3, {"scores within 300 cp", "scores within 600 cp", "scores within 1200 cp", "any score"}, ""},
        {mated, 3,
         {"scores within 300 cp", "scores within 600 cp", "scores within 1200 cp", "any score",
          "any score and openings given before"},
         "info string only 0 of 3 openings found playable in 6000 tries"},
    };
    for (const Case& c : cases) {
        const std::string command = "genfens " + std::to_string(c.count) + " seed 2 book " + c.book;
        const Lines out = run_arguments({command, "quit"});
        Lines steps, fens = genfens_fens(out);
        for (const std::string& l : out)
            if (std::smatch m; std::regex_match(l, m, step)) steps.push_back(m[1]);
        EXPECT_EQ(steps, c.steps) << c.book;
        EXPECT_EQ(fens.size(), c.last.empty() ? c.count : 0) << c.book;
        EXPECT_EQ(out.size(), fens.size() + steps.size() + !c.last.empty()) << c.book;
        if (!c.last.empty()) {
            EXPECT_EQ(out.back(), c.last);
        }
        for (const std::string& fen : fens) expect_playable_fen(fen);
        EXPECT_EQ(std::set<std::string>(fens.begin(), fens.end()).size(), fens.size());
        EXPECT_EQ(run_arguments({command, "quit"}), out) << c.book;
        std::remove(c.book.c_str());
    }
}

// The openings of books that pass the first filter, pinned by the last of a few runs: they
// stay what they were before the filter could widen.
TEST(Genfens, TheOpeningsOfEverydayBooksStayPut) {
    struct Case {
        std::string command;
        size_t line;
        std::string fen;
    };
    const Case cases[] = {
        {"genfens 200 seed 1 book None", 199, "rnbqkbnr/2ppp1pp/p7/1p6/1P1P1p1P/5N2/PBP1PPP1/RN1QKB1R b KQkq - 1 5"},
        {"genfens 300 seed 5 book " DATA_DIR "/../../params/openings.txt", 299, "r1b1kb1r/pp1qpp1p/n1p2np1/3p3P/1P6/5PP1/PBPPP3/RN1QKBNR b Qkq - 0 9"},
        {"genfens 100 seed 3 book " DATA_DIR "/standard.epd", 99, "6k1/8/p7/8/1P6/8/8/7K b - - 0 2"},
    };
    for (const Case& c : cases) {
        const Lines out = run_arguments({c.command, "quit"});
        ASSERT_GT(out.size(), c.line) << c.command;
        EXPECT_EQ(out[c.line], GENFENS_PREFIX + c.fen) << c.command;
    }
}

// ---- opening books ---------------------------------------------------------------------

// The position after UCI moves from a FEN, with its counters: what a book line should give.
std::string after_moves(const std::string& fen, const Lines& moves) {
    Position pos;
    position_from_fen(pos, fen.c_str());
    int32_t fullmove = fen_fullmove(fen.c_str());
    for (const std::string& text : moves) {
        const Move m = move_parse_legal(pos, text.c_str(), false);
        EXPECT_NE(m, 0) << text;
        Position next;
        position_play(next, pos, m);
        fullmove += pos.sideToMove == BLACK;
        pos = next;
    }
    char buffer[112];
    position_to_fen(pos, buffer);
    return std::string(buffer) + " " + std::to_string(fullmove);
}

Lines book_fens(const Book& book) {
    Lines fens;
    for (size_t start : book.starts) fens.emplace_back(book.fens.data() + start);
    return fens;
}

// tests/data/book.pgn: comments, variations, annotations, glued move numbers, CRLF lines,
// byte-order marks at the start of the file and of a line, a FEN tag, promotions, en passant,
// castling in both spellings, a stray closing brace, a game with an illegal move and games
// without a result.
TEST(Book, APgnBookHoldsThePositionAfterEachGamesMoves) {
    Book book;
    std::string error;
    ASSERT_TRUE(book_read(DATA_DIR "/book.pgn", book, error)) << error;
    const Lines wanted = {
        after_moves(START_FEN, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7"}),
        after_moves("4k3/P7/8/8/8/8/6p1/4K3 w - - 0 40", {"a7a8q", "e8d7", "a8b7", "d7d6", "e1e2", "g2g1n", "e2f2", "g1h3"}),
        after_moves(START_FEN, {"e2e4", "g8f6", "e4e5", "f6d5", "d2d4", "d7d6", "g1f3", "f7f5", "e5f6", "d5f6", "f1d3",
                                "b8d7", "e1g1", "e7e5", "f1e1"}),
        after_moves(START_FEN, {"c2c4", "c7c5"}),
        after_moves(START_FEN, {"g1f3"}),
    };
    EXPECT_EQ(book_fens(book), wanted);
    EXPECT_EQ(book.skippedGames, 1u);
}

TEST(Book, LinesStartingWithAByteOrderMarkAreRead) {
    const std::string path = scratch("marked.epd");
    const std::string mark = "\xEF\xBB\xBF";
    std::ofstream(path) << mark << "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n"
                        << mark << "8/8/8/4k3/8/8/8/4K2R w K - 3 50 ; a comment\n";
    Book book;
    std::string error;
    ASSERT_TRUE(book_read(path, book, error)) << error;
    EXPECT_EQ(book_fens(book), (Lines{"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
                                      "8/8/8/4k3/8/8/8/4K2R w K - 3 50"}));
    std::remove(path.c_str());
}

// A PGN line too long to keep loses its game, not the games around it.
TEST(Book, APgnLineTooLongToKeepSkipsItsGame) {
    const std::string path = scratch("long.pgn");
    std::ofstream(path) << "1. e4 e5 *\n1. d4 {" << std::string(70000, 'x') << "} d5 *\n1. c4 *\n";
    Book book;
    std::string error;
    ASSERT_TRUE(book_read(path, book, error)) << error;
    EXPECT_EQ(book_fens(book), (Lines{after_moves(START_FEN, {"e2e4", "e7e5"}), after_moves(START_FEN, {"c2c4"})}));
    EXPECT_EQ(book.skippedGames, 1u);
    std::remove(path.c_str());
}

TEST(Genfens, APgnBookGivesOpeningsFromItsGames) {
    const std::string command = "genfens 20 seed 4 book " DATA_DIR "/book.pgn";
    const Lines out = run_arguments({command, "quit"});
    ASSERT_EQ(out.size(), 21u);
    EXPECT_EQ(out[0], "info string book " DATA_DIR "/book.pgn: 1 game skipped (a move that cannot be played there, or a bad FEN tag)");
    const Lines fens = genfens_fens(out);
    ASSERT_EQ(fens.size(), 20u);
    for (const std::string& fen : fens) expect_playable_fen(fen);
    EXPECT_EQ(run_arguments({command, "quit"}), out);
    EXPECT_NE(genfens_fens(run_arguments({"genfens 20 seed 5 book " DATA_DIR "/book.pgn", "quit"})), fens);
}

// ---- datagen ---------------------------------------------------------------------------

struct Sample {
    std::string fen;
    int cp;
    int result;
};

Sample parse_sample_line(const std::string& line) {
    std::vector<std::string> f = split(line, ',');
    EXPECT_EQ(f.size(), 3u) << line;
    if (f.size() != 3) return {line, 0, -1};
    return {f[0], std::stoi(f[1]), std::stoi(f[2])};
}

TEST(Datagen, WritesQuietLabelledSamplesThatLoad) {
    const std::string file = scratch("samples.txt");
    const Lines out = run_session({"setoption name Threads value 2", "datagen " + file + " 600 nodes 400 seed 5",
                                   "load " + file});
    ASSERT_EQ(out.size(), 2u) << out.front();
    EXPECT_EQ(out[0].rfind("info string datagen wrote 600 positions from ", 0), 0u) << out[0];
    EXPECT_EQ(out[1], "loaded 600 samples from '" + file + "'");
    const Lines lines = file_lines(file);
    ASSERT_EQ(lines.size(), 600u);
    std::set<std::string> positions;
    // The side to move's score, summed by the result the line gives it, for each side.
    long sum[2][3] = {}, count[2][3] = {};
    for (const std::string& line : lines) {
        Sample s = parse_sample_line(line);
        ASSERT_TRUE(s.result >= 0 && s.result <= 2) << line;
        expect_playable_fen(s.fen);
        Position pos;
        std::string why;
        ASSERT_TRUE(position_read_fen(pos, s.fen.c_str(), why));
        EXPECT_EQ(pos.checkers, 0u) << line;
        EXPECT_TRUE(positions.insert(position_part(s.fen)).second) << "twice: " << line;
        sum[pos.sideToMove][s.result] += s.cp;
        count[pos.sideToMove][s.result]++;
    }
    // A won game is mostly scored as winning by the side that wins it, whichever side that is.
    for (int side : {WHITE, BLACK}) {
        ASSERT_GT(count[side][0], 20) << side;
        ASSERT_GT(count[side][2], 20) << side;
        EXPECT_GT(sum[side][2] / count[side][2], sum[side][0] / count[side][0] + 50) << side;
    }
}

// The default leaves out the positions a line of captures changes: the games are the ones
// "raw" plays, so the file is the raw one without them, and "load ... quiet" finds none left.
TEST(Datagen, QuietSamplesAreTheRawOnesWithoutThePositionsCapturesChange) {
    const std::string quiet = scratch("quiet.txt"), raw = scratch("raw.txt");
    const Lines out = run_session({"setoption name Threads value 2", "datagen " + quiet + " 500 nodes 300 seed 4",
                                   "datagen " + raw + " 700 raw nodes 300 seed 4", "load " + quiet + " quiet",
                                   "load " + raw + " quiet"});
    ASSERT_EQ(out.size(), 6u);
    const std::regex left("info string datagen wrote 500 positions from \\d+ games to .*; (\\d+) positions that are "
                          "not quiet left out");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out[0], m, left)) << out[0];
    EXPECT_GT(std::stoi(m[1]), 0) << out[0];
    EXPECT_EQ(out[1].find("not quiet"), std::string::npos) << out[1];
    EXPECT_EQ(out[3], "info string kept 500 quiet samples: left out 0 in check and 0 whose captures change the evaluation");
    EXPECT_NE(out[5].find("left out 0 in check and "), std::string::npos) << out[5];
    EXPECT_EQ(out[5].find("and 0 whose"), std::string::npos) << out[5];
    const Lines q = file_lines(quiet), r = file_lines(raw);
    ASSERT_EQ(q.size(), 500u);
    auto at = r.begin();
    for (const std::string& line : q) {
        at = std::find(at, r.end(), line);
        ASSERT_NE(at, r.end()) << "not in the raw file, in its order: " << line;
    }
}

// From one pawn ending the games meet the same positions again and again: a table or worker
// record left from another game would change them, and each position is written once. The
// random moves of "deviate" come from the game's own seed.
TEST(Datagen, TheFileIsTheSameForAnyThreadCount) {
    const std::string book = scratch("pawns.epd");
    std::ofstream(book) << "4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1\n";
    for (const std::string& opening : {std::string(), " book " + book, std::string(" deviate 30")}) {
        const std::string one = scratch("one.txt"), three = scratch("three.txt"), other = scratch("other.txt");
        run_session({"datagen " + one + " 300 nodes 300 seed 9" + opening});
        run_session({"setoption name Threads value 3", "datagen " + three + " 300 nodes 300 seed 9" + opening,
                     "datagen " + other + " 300 nodes 300 seed 10" + opening});
        const Lines a = file_lines(one);
        ASSERT_EQ(a.size(), 300u) << opening;
        EXPECT_EQ(file_lines(three), a) << opening;
        EXPECT_NE(file_lines(other), a) << opening;
        std::set<std::string> positions;
        for (const std::string& line : a)
            EXPECT_TRUE(positions.insert(position_part(line.substr(0, line.find(',')))).second) << "twice: " << line;
    }
}

// With "deviate" only the positions right after a random move are written: a few a game,
// where every position of the game is a candidate without it.
TEST(Datagen, DeviateKeepsThePositionsRandomMovesReach) {
    const std::string plain = scratch("plain.txt"), deviated = scratch("deviated.txt");
    const Lines out = run_session({"setoption name Threads value 2", "datagen " + plain + " 400 nodes 300 seed 4",
                                   "datagen " + deviated + " 400 nodes 300 seed 4 deviate 10"});
    ASSERT_EQ(out.size(), 2u);
    const std::regex wrote("info string datagen wrote 400 positions from (\\d+) games to .*");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(out[0], a, wrote)) << out[0];
    ASSERT_TRUE(std::regex_match(out[1], b, wrote)) << out[1];
    const double perGame = 400.0 / std::stoi(a[1]), perDeviatedGame = 400.0 / std::stoi(b[1]);
    EXPECT_GT(perGame, 30) << out[0];
    EXPECT_LT(perDeviatedGame, perGame / 4) << out[1];
    EXPECT_GT(perDeviatedGame, 1) << out[1];
    const Lines p = file_lines(plain), d = file_lines(deviated);
    EXPECT_LT(std::count_if(d.begin(), d.end(), [&](const std::string& l) { return std::find(p.begin(), p.end(), l) != p.end(); }), 40);
}

// A run far too long to finish ends at a "stop" or "quit" read while it plays, keeping the
// positions written so far; its lines then come before the readyok of an isready after it.
TEST(Datagen, StopOrQuitEndsARunAndKeepsItsPositions) {
    const std::regex wrote("info string datagen wrote (\\d+) positions from \\d+ games to .*");
    const std::regex progress("info string datagen \\d+ positions \\d+ games \\d+ positions/s");
    for (const std::string ending : {"stop", "quit"}) {
        const std::string file = scratch("stopped.txt");
        std::remove(file.c_str());
        EngineProcess e;
        e.send("setoption name Threads value 2");
        e.send("datagen " + file + " 100000000 nodes 300");
        usleep(300000);
        e.send(ending);
        e.send("isready");
        Lines out = e.read_until(ending == "stop" ? "readyok" : "info string datagen wrote", 20000);
        std::erase_if(out, [&](const std::string& l) { return std::regex_match(l, progress); });
        ASSERT_GE(out.size(), 2u) << ending;
        const size_t n = out.size() - (ending == "stop" ? 1 : 0);
        EXPECT_EQ(out[n - 2], "info string datagen stopped") << ending;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[n - 1], m, wrote)) << out[n - 1];
        EXPECT_EQ(file_lines(file).size(), std::stoull(m[1])) << ending;
        if (ending == "stop") {
            e.send("quit");
            EXPECT_TRUE(e.read_all(5000).empty());
        }
        EXPECT_EQ(e.wait_exit(5000), 0) << ending;
    }
}

TEST(Datagen, UnusableRequestsGiveOneLineAndNoFile) {
    const std::string file = scratch("never.txt");
    const std::string lost = lost_book();
    const std::string usage = "info string usage: datagen <file> <positions> [nodes <n>] [seed <s>] [book <file.epd|file.pgn>] [raw] [deviate <percent>]";
    const Request cases[] = {
        {"datagen", usage},
        {"datagen " + file, usage},
        {"datagen " + file + " 0", usage},
        {"datagen " + file + " ten", usage},
        {"datagen " + file + " 10 nodes 0", "info string datagen cannot use 'nodes 0'"},
        {"datagen " + file + " 10 nodes", "info string datagen cannot use 'nodes'"},
        {"datagen " + file + " 10 seed -1", "info string datagen cannot use 'seed -1'"},
        {"datagen " + file + " 10 depth 5", "info string datagen cannot use 'depth 5'"},
        {"datagen " + file + " 10 deviate 0", "info string datagen cannot use 'deviate 0'"},
        {"datagen " + file + " 10 deviate 101", "info string datagen cannot use 'deviate 101'"},
        {"datagen " + file + " 10 deviate", "info string datagen cannot use 'deviate'"},
        {"datagen " + file + " 10 book /no/such.epd", "info string cannot open book /no/such.epd"},
        {"datagen " + file + " 10 book " + lost, "info string datagen found no playable opening in 1000 tries"},
        {"datagen /no/such/dir/x.txt 10", "info string cannot write /no/such/dir/x.txt"},
    };
    for (const Request& c : cases) {
        EXPECT_EQ(run_session({c.command, "isready"}), (Lines{c.reply, "readyok"})) << c.command;
        EXPECT_NE(access(file.c_str(), F_OK), 0) << c.command;
        EXPECT_NE(access((file + ".part").c_str(), F_OK), 0) << c.command;
    }
}

// ---- the PGN converter -----------------------------------------------------------------

TEST(PgnToSamples, FixtureGamesGiveTheirQuietScoredPositions) {
    const std::string out = scratch("pgn.txt"), errors = scratch("pgn.err");
    const std::string command = std::string("python3 ") + DATA_DIR "/../../tools/pgn_to_samples.py --engine " +
                                QUARVINT_BIN + " " + out + " " DATA_DIR "/games.pgn > /dev/null 2> " + errors;
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Game 1 (scores, won by White): the captures and all after the mate score are left out.
    // Game 2 (from a FEN, no scores, drawn): the promotion and the replies to check are left out.
    // Game 3 ("*") gives nothing. Game 4 (won by Black): its unscored book moves and the
    // positions game 1 had are left out, and its illegal move ends it.
    EXPECT_EQ(file_lines(out), (Lines{
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1,30,2",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1,-25,0",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2,35,2",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2,-30,0",
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3,40,2",
        "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3,-35,0",
        "r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 5,35,2",
        "r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 0 5,-50,0",
        "r1bqkbnr/1pp3pp/p1p2p2/4p3/4P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 0 6,60,2",
        "r1bqkbnr/1pp3pp/p1p2p2/4p3/3PP3/5N2/PPP2PPP/RNBQ1RK1 b kq - 0 6,-55,0",
        "Q7/3k4/8/8/8/8/8/4K3 w - - 1 41,0,1",
        "8/1Q6/3k4/8/8/8/8/4K3 w - - 3 42,0,1",
        "8/1Q6/3k4/8/8/8/4K3/8 b - - 4 42,0,1",
        "rnbqkbnr/ppp2ppp/3p4/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3,25,0",
        "rnbqkbnr/ppp2ppp/3p4/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 1 3,5,2",
    }));
    EXPECT_EQ(file_lines(errors), Lines{"pgn_to_samples: illegal or unreadable move 'Ke3' in "
                                        "rnb1kbnr/ppp2ppp/3p4/4p3/2B1P2q/5N2/PPPP1PPP/RNBQK2R w KQkq - 2"});
    EXPECT_EQ(run_session({"load " + out}), Lines{"loaded 15 samples from '" + out + "'"});
}

// Each sample becomes two whose results sum to the blend in quarters of a point.
TEST(BlendSamples, ResultAndScoreMeetInTwoSamplesAPosition) {
    const std::string in = scratch("blend-in.txt"), out = scratch("blend-out.txt");
    const std::string fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    // A draw scored 0 (0.5 either way); a win scored as lost; a loss scored as won.
    std::ofstream(in) << fen << ",0,1\n" << fen << ",-1000,2\n" << fen << ",1000,0\n";
    auto blend = [&](const std::string& weight) {
        const std::string command = std::string("python3 ") + DATA_DIR "/../../tools/blend_samples.py --weight " +
                                    weight + " --scale 0.005 " + in + " > " + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << weight;
        Lines results;
        for (const std::string& line : file_lines(out)) results.push_back(line.substr(line.rfind(',') + 1));
        return results;
    };
    EXPECT_EQ(blend("1"), (Lines{"1", "1", "2", "2", "0", "0"}));
    EXPECT_EQ(blend("0.5"), (Lines{"1", "1", "1", "1", "1", "1"}));
    EXPECT_EQ(blend("0"), (Lines{"1", "1", "0", "0", "2", "2"}));
    EXPECT_EQ(run_session({"load " + out}), Lines{"loaded 6 samples from '" + out + "'"});
    std::ofstream(in) << fen << ",not a number,1\n";
    const std::string bad = std::string("python3 ") + DATA_DIR "/../../tools/blend_samples.py --scale 0.005 " + in +
                            " > /dev/null 2>&1";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace
