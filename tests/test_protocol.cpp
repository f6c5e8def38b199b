// The command loop as a GUI sees it (through pipes), plus the text helpers and the root
// history that a GUI cannot see.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "engine_process.h"
#include "hash.h"
#include "timemgt.h"
#include "uci.h"
#include "worker.h"

namespace {

using Lines = std::vector<std::string>;

const Lines START_BOARD = {
    "r n b q k b n r",
    "p p p p p p p p",
    ". . . . . . . .",
    ". . . . . . . .",
    ". . . . . . . .",
    ". . . . . . . .",
    "P P P P P P P P",
    "R N B Q K B N R",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0",
};

// "d" after 1. e4: what a rejected command must leave in place.
const Lines E4_BOARD = {
    "r n b q k b n r",
    "p p p p p p p p",
    ". . . . . . . .",
    ". . . . . . . .",
    ". . . . P . . .",
    ". . . . . . . .",
    "P P P P . P P P",
    "R N B Q K B N R",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0",
};

Lines uci_lines(const std::string& contempt, const std::string& hash, const std::string& skill,
                const std::string& threads, const std::string& buffer, const std::string& chess960,
                const std::string& multipv = "1", const std::string& elo = "1350",
                const std::string& limit = "false", const std::string& wdl = "false") {
    return {
        "id name Quarvint 2021-09-30",
        "id author Zembrook",
        "option name Clear Hash type button",
        "option name Contempt type spin default " + contempt + " min -100 max 100",
        "option name Hash type spin default " + hash + " min 1 max 1048576",
        "option name MultiPV type spin default " + multipv + " min 1 max 256",
        "option name ParamFile type string default <empty>",
        "option name Ponder type check default false",
        "option name Skill Level type spin default " + skill + " min 0 max 20",
        "option name Syzygy50MoveRule type check default true",
        "option name SyzygyPath type string default <empty>",
        "option name SyzygyProbeDepth type spin default 1 min 1 max 127",
        "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
        "option name Threads type spin default " + threads + " min 1 max 256",
        "option name Time Buffer type spin default " + buffer + " min 0 max 1000",
        "option name UCI_Chess960 type check default " + chess960,
        "option name UCI_Elo type spin default " + elo + " min 1350 max 2850",
        "option name UCI_LimitStrength type check default " + limit,
        "option name UCI_ShowWDL type check default " + wdl,
        "uciok",
    };
}

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the loop itself -------------------------------------------------------------------

TEST(Protocol, UciIdentifiesAndListsTheDefaults) {
    EXPECT_EQ(run_engine({"uci"}), uci_lines("10", "2", "0", "1", "60", "false"));
    EXPECT_EQ(run_engine({"uci\r"}), uci_lines("10", "2", "0", "1", "60", "false"));  // CR LF
}

TEST(Protocol, SimpleRepliesAndUnknownWords) {
    struct Case { Lines input, output; };
    const Case cases[] = {
        {{"isready"}, {"readyok"}},
        {{"foo"}, {"unknown command: foo"}},
        {{"foo bar baz"}, {"unknown command: foo"}},
        {{"Uci"}, {"unknown command: Uci"}},  // words are case-sensitive
        {{"bench"}, {"unknown command: bench"}},  // bench runs from the command line only
        {{"", "   ", "isready"}, {"readyok"}},  // lines without a token are ignored silently
        {{"  isready  "}, {"readyok"}},
        // A CR just before the line feed is part of the line ending (the harness adds the LF);
        // anywhere else a CR or a tab belongs to the token.
        {{"isready\r"}, {"readyok"}},
        {{"isready\r", "isready"}, {"readyok", "readyok"}},
        {{"isready\r\r"}, {"unknown command: isready\r"}},
        {{"is\rready"}, {"unknown command: is\rready"}},
        {{"\risready"}, {"unknown command: \risready"}},
        {{"\tisready"}, {"unknown command: \tisready"}},
        {{"stop", "ponderhit", "isready"}, {"readyok"}},  // harmless while idle
        {{"quit", "isready"}, {}},  // nothing after quit is read
    };
    for (const Case& c : cases) EXPECT_EQ(run_engine(c.input), c.output) << c.input[0];
}

TEST(Protocol, EmptyInputPrintsNothingAndExitsZero) {
    EngineProcess e;
    e.close_input();
    EXPECT_TRUE(e.read_all().empty());
    EXPECT_EQ(e.wait_exit(), 0);
}

TEST(Protocol, QuitExitsZero) {
    EngineProcess e;
    e.send("quit");
    EXPECT_TRUE(e.read_all().empty());
    EXPECT_EQ(e.wait_exit(), 0);
}

// A GUI that closes its end of the engine's output: the next write fails, any search is
// stopped (it costs next to no processor time) and the engine exits with 0 by itself, its
// input still open (or closed as well).
TEST(Protocol, ReaderGoingAwayEndsTheSessionWithZero) {
    struct Case {
        std::vector<std::string> args;
        Lines before;       // sent, then one line read, before the output is closed
        Lines after;        // sent after it
        bool closeInput;
    };
    const Case cases[] = {
        {{}, {"go infinite"}, {}, false},
        {{}, {"go infinite"}, {}, true},
        {{}, {"go depth 100"}, {}, false},  // a search with limits is stopped, not awaited
        {{}, {"isready"}, {"isready"}, false},  // the loop's own reply fails
        {{}, {"isready"}, {"uci"}, true},
        {{"bench"}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        EngineProcess e(c.args);
        for (const std::string& l : c.before) e.send(l);
        ASSERT_TRUE(e.read_line());
        e.close_output();
        for (const std::string& l : c.after) e.send(l);
        if (c.closeInput) e.close_input();
        EXPECT_EQ(e.wait_exit(10000), 0);
        EXPECT_LT(e.cpu_seconds(), 2.0);
    }
}

TEST(Protocol, OtherCommandLineArgumentPrintsTheSyntax) {
    for (const char* arg : {"foo", "Bench", "-h"}) {
        EngineProcess e({arg});
        EXPECT_EQ(e.read_all(), Lines{"Syntax: quarvint [bench [depth [threads [hash]]]]"}) << arg;
        EXPECT_EQ(e.wait_exit(), 0) << arg;
    }
}

TEST(Protocol, OverlongLineIsDroppedWhole) {
    std::string huge = "position startpos moves";
    while (huge.size() < (size_t(2) << 20)) huge += " g1f3 g8f6 f3g1 f6g8";
    Lines out = run_engine({"position startpos moves e2e4", huge, "isready", "d"});
    EXPECT_EQ(out, concat({"info string line too long", "readyok"}, E4_BOARD));
}

// The limit is 1 MiB of text before the line feed: up to it the line runs, past it by one
// byte it is dropped whole.
TEST(Protocol, LinesUpToOneMebibyteAreRead) {
    const std::pair<size_t, Lines> cases[] = {
        {(size_t(1) << 20) - 1, E4_BOARD},
        {size_t(1) << 20, E4_BOARD},
        {(size_t(1) << 20) + 1, concat({"info string line too long"}, START_BOARD)},
    };
    for (const auto& [size, output] : cases) {
        std::string line = "position startpos moves e2e4";
        line.resize(size, ' ');
        EXPECT_EQ(run_engine({line, "d"}), output) << size;
    }
}

// C functions stop at a NUL byte: read by them, each text here would be a valid FEN or a
// legal move. Whole, none is.
TEST(Protocol, NulByteInFenOrMoveTextIsRejected) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\0x"s,
         "info string invalid FEN: NUL byte in the text"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\0 0 1"s,
         "info string invalid FEN: NUL byte in the text"},
        // The echo shows the NUL byte instead of stopping at it.
        {"position startpos moves e2e4 e7e5\0"s, "info string illegal move: e7e5\\0"},
        {"position startpos moves e2e4 e7e5\0g1f3 b8c6"s, "info string illegal move: e7e5\\0g1f3"},
    };
    for (const auto& [command, reply] : cases) {
        Lines setup = command.rfind("position fen", 0) == 0 ? Lines{"position startpos moves e2e4"} : Lines{};
        setup.push_back(command);
        setup.push_back("d");
        EXPECT_EQ(run_engine(setup), concat({reply}, E4_BOARD)) << command;
    }
}

TEST(Protocol, IsreadyComesBeforeTheOutputOfLaterCommands) {
    EngineProcess e;
    e.send("isready");
    EXPECT_EQ(e.read_line(), "readyok");
    e.send("foo");
    EXPECT_EQ(e.read_line(), "unknown command: foo");
    e.send("quit");
    EXPECT_EQ(e.wait_exit(), 0);
}

// A command that changes what the search reads ends a running infinite search first: its
// bestmove comes before the command's own output. Other words leave the search running.
TEST(Protocol, StateCommandsEndAnInfiniteSearchFirst) {
    struct Case { std::string command, firstReply; };
    const Case cases[] = {
        {"d", "r n b q k b n r"},
        {"perft 1", "20"},
        {"eval", "score cp 0"},
        {"setoption name Hash value 4", ""},
        {"ucinewgame", ""},
        {"position startpos", ""},
        {"seed 3", ""},
    };
    for (const Case& c : cases) {
        EngineProcess e;
        e.send("go infinite");
        e.send("isready");
        EXPECT_EQ(e.read_until("readyok", 5000).back(), "readyok");
        e.send("foo");
        e.send("isready");
        Lines during = e.read_until("readyok", 5000);
        EXPECT_EQ(std::count(during.begin(), during.end(), "unknown command: foo"), 1) << c.command;
        for (const std::string& l : during) EXPECT_NE(l.rfind("bestmove", 0), 0u) << c.command;
        e.send(c.command);
        e.send("isready");
        Lines after = e.read_until("readyok", 10000);
        auto best = std::find_if(after.begin(), after.end(),
                                 [](const std::string& l) { return l.rfind("bestmove ", 0) == 0; });
        ASSERT_NE(best, after.end()) << c.command;
        ASSERT_GE(after.end() - best, 2) << c.command;
        EXPECT_EQ(best[1], c.firstReply.empty() ? "readyok" : c.firstReply) << c.command;
        e.send("quit");
        EXPECT_TRUE(e.read_all(5000).empty()) << c.command;
        EXPECT_EQ(e.wait_exit(), 0) << c.command;
    }
}

// ---- options ---------------------------------------------------------------------------

TEST(Protocol, SetoptionStoresWhatUciThenShows) {
    struct Case { std::string command; Lines uci; };
    const Case cases[] = {
        {"setoption name Hash value 100", uci_lines("10", "64", "0", "1", "60", "false")},
        {"setoption name Hash value 1", uci_lines("10", "1", "0", "1", "60", "false")},
        {"setoption name Hash value 3", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Hash value 16MB", uci_lines("10", "16", "0", "1", "60", "false")},
        {"setoption name Hash value 0", uci_lines("10", "1", "0", "1", "60", "false")},
        {"setoption name Hash value -8", uci_lines("10", "1", "0", "1", "60", "false")},
        {"setoption name Hash value abc", uci_lines("10", "1", "0", "1", "60", "false")},
        {"setoption name Threads value 3", uci_lines("10", "2", "0", "3", "60", "false")},
        {"setoption name Threads value 0", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Contempt value 500", uci_lines("500", "2", "0", "1", "60", "false")},
        {"setoption name Contempt value -30", uci_lines("-30", "2", "0", "1", "60", "false")},
        {"setoption name Skill Level value 7", uci_lines("10", "2", "7", "1", "60", "false")},
        {"setoption name Skill Level value 25", uci_lines("10", "2", "20", "1", "60", "false")},
        {"setoption name Skill Level value -3", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Time Buffer value 300", uci_lines("10", "2", "0", "1", "300", "false")},
        {"setoption name UCI_Chess960 value true", uci_lines("10", "2", "0", "1", "60", "true")},
        {"setoption name UCI_Chess960 value True", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Ponder value true", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name MultiPV value 5", uci_lines("10", "2", "0", "1", "60", "false", "5")},
        {"setoption name MultiPV value 256", uci_lines("10", "2", "0", "1", "60", "false", "256")},
        {"setoption name MultiPV value 0", uci_lines("10", "2", "0", "1", "60", "false", "1")},
        {"setoption name MultiPV value -7", uci_lines("10", "2", "0", "1", "60", "false", "1")},
        {"setoption name MultiPV value 257", uci_lines("10", "2", "0", "1", "60", "false", "256")},
        {"setoption name MultiPV value 99999999999999999999", uci_lines("10", "2", "0", "1", "60", "false", "256")},
        {"setoption name MultiPV value many", uci_lines("10", "2", "0", "1", "60", "false", "1")},
        {"setoption name UCI_Elo value 2000", uci_lines("10", "2", "0", "1", "60", "false", "1", "2000")},
        {"setoption name UCI_Elo value 100", uci_lines("10", "2", "0", "1", "60", "false", "1", "1350")},
        {"setoption name UCI_Elo value 99999999999", uci_lines("10", "2", "0", "1", "60", "false", "1", "2850")},
        {"setoption name UCI_LimitStrength value true", uci_lines("10", "2", "0", "1", "60", "false", "1", "1350", "true")},
        {"setoption name UCI_LimitStrength value yes", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name UCI_ShowWDL value true", uci_lines("10", "2", "0", "1", "60", "false", "1", "1350", "false", "true")},
        {"setoption name UCI_ShowWDL value TRUE", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Clear Hash", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Clear Hash value 5", uci_lines("10", "2", "0", "1", "60", "false")},
        // Ignored: no "name", no value, no name at all.
        {"setoption Hash value 64", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Hash value", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name Hash", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption", uci_lines("10", "2", "0", "1", "60", "false")},
        {"setoption name value 3", uci_lines("10", "2", "0", "1", "60", "false")},
    };
    for (const Case& c : cases) EXPECT_EQ(run_engine({c.command, "uci"}), c.uci) << c.command;
}

// A name that no option has is reported once, as the GUI wrote it, and changes nothing.
TEST(Protocol, SetoptionNamesAnOptionThatDoesNotExist) {
    struct Case { std::string command, name; };
    const Case cases[] = {
        {"setoption name MultiPVv value 3", "MultiPVv"},
        {"setoption name BookFile value /tmp", "BookFile"},
        {"setoption name Move Overhead value 100", "Move Overhead"},
        {"setoption name hash value 64", "hash"},  // names are case-sensitive
        {"setoption name Hash  Hash value 64", "Hash Hash"},
        {"setoption name Own Book", "Own Book"},  // with no value as well
        {"setoption name HashHashHashHashHashHashHashHashHash value 64", "HashHashHashHashHashHashHashHashHash"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_engine({c.command, "uci"}),
                  concat({"info string no such option: " + c.name}, uci_lines("10", "2", "0", "1", "60", "false")))
            << c.command;
}

// Run in a child whose address space is capped, so the large sizes cannot be had.
TEST(Options, FailedAllocationKeepsThePreviousSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execute_line("setoption name Hash value 1");
        execute_line("setoption name Threads value 2");
        if (!cap_address_space(0, size_t(512) << 20)) _exit(2);
        execute_line("setoption name Hash value 65536");
        execute_line("setoption name Threads value 1024");
        bool kept = options.hash == 1 && hash_count == 65536 && hash_table != nullptr &&
                    options.threads == 2 && worker_count == 2 && workers != nullptr;
        execute_line("ucinewgame");  // both blocks are still usable
        fflush(stdout);
        _exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- memory and threads that cannot be had ---------------------------------------------

constexpr size_t MB = size_t(1) << 20;

// The setup lines run first, then the cap is put on, then the commands, then end of input.
struct CappedCase {
    Lines setup;
    size_t extra;
    Lines commands, output;
};

void run_capped(const CappedCase& c) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    SCOPED_TRACE(c.commands[0]);
    EngineProcess e;
    for (const std::string& l : c.setup) e.send(l);
    e.send("isready");
    ASSERT_EQ(e.read_until("readyok").back(), "readyok");
    ASSERT_TRUE(cap_address_space(e.pid(), c.extra));
    for (const std::string& l : c.commands) e.send(l);
    e.close_input();
    // The time and the speed an info line reports are the fields that vary.
    Lines out = e.read_all();
    for (std::string& l : out) l = std::regex_replace(l, std::regex(" (time|nps) \\d+ "), " $1 * ");
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(e.wait_exit(), 0);
}

// 64 MB to spare: no 1 GB table, no 1024 workers of 2 MB; the old sizes stay and still search.
TEST(Protocol, HashAndThreadsThatCannotBeAllocatedKeepTheOldSizes) {
    const CappedCase cases[] = {
        {{}, 64 * MB, {"setoption name Hash value 1024", "uci"},
         concat({"info string cannot allocate 1024 MB of hash, keeping 2 MB"},
                uci_lines("10", "2", "0", "1", "60", "false"))},
        {{"setoption name Threads value 2"}, 64 * MB, {"setoption name Threads value 1024", "uci"},
         concat({"info string cannot allocate 1024 threads, keeping 2"},
                uci_lines("10", "2", "0", "2", "60", "false"))},
        {{}, 64 * MB, {"setoption name Hash value 1024", "go depth 1"},
         {"info string cannot allocate 1024 MB of hash, keeping 2 MB",
          "info depth 1 seldepth 1 score cp 67 time * nodes 21 nps * hashfull 0 pv e2e4", "bestmove e2e4"}},
    };
    for (const CappedCase& c : cases) run_capped(c);
}

// Each thread needs 8 MB of stack. Room for the driver and one search thread: the search
// runs on that one. Room for the driver only: nothing searches, and the answer is the first
// legal move in generation order (a search stopped before its first depth gives that too).
// No room for the driver: no search at all.
TEST(Protocol, SearchThreadsThatCannotStart) {
    const CappedCase cases[] = {
        {{"setoption name Threads value 4"}, 20 * MB, {"go depth 1"},
         {"info string only 1 of 4 search threads started",
          "info depth 1 seldepth 1 score cp 67 time * nodes 21 nps * hashfull 0 pv e2e4", "bestmove e2e4"}},
        {{"setoption name Threads value 2"}, 11 * MB, {"go depth 5"},
         {"info string only 0 of 2 search threads started", "bestmove a2a3"}},
        {{"position startpos moves e2e4"}, 11 * MB, {"go infinite", "stop"},
         {"info string only 0 of 1 search threads started", "bestmove a7a6"}},
        {{}, 4 * MB, {"go depth 5"}, {"info string cannot start the search", "bestmove 0000"}},
    };
    for (const CappedCase& c : cases) run_capped(c);
}

TEST(Protocol, ChessNineSixtyOptionChangesCastlingText) {
    const std::string fen = "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    Lines standard = run_engine({fen, "perft 1 div"});
    Lines chess960 = run_engine({"setoption name UCI_Chess960 value true", fen, "perft 1 div"});
    auto has = [](const Lines& lines, const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has(standard, "e1g1\t1"));
    EXPECT_TRUE(has(standard, "e1c1\t1"));
    EXPECT_TRUE(has(chess960, "e1h1\t1"));
    EXPECT_TRUE(has(chess960, "e1a1\t1"));
    EXPECT_EQ(standard.back(), "26");
    EXPECT_EQ(chess960.back(), "26");
}

// ---- position, d, eval, perft ----------------------------------------------------------

TEST(Protocol, DShowsTheStartPositionBeforeAnyPositionCommand) {
    EXPECT_EQ(run_engine({"d"}), START_BOARD);
    EXPECT_EQ(run_engine({"position startpos", "d"}), START_BOARD);
}

TEST(Protocol, DMarksEnPassantAndListsCheckers) {
    Lines ep = run_engine({"position startpos moves e2e4 d7d5 e4e5 f7f5", "d"});
    ASSERT_EQ(ep.size(), 9u);
    EXPECT_EQ(ep[2], ". . . . . * . .");
    EXPECT_EQ(ep[3], ". . . p P p . .");
    EXPECT_EQ(ep[8], "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0");

    // The bishop left e7 with a discovered check from the rook: double check.
    Lines check = run_engine({"position fen 4r1k1/8/8/8/1b6/8/8/4K3 w - - 0 1", "d"});
    EXPECT_EQ(check, (Lines{
        ". . . . r . k .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . .",
        ". b . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . K . . .",
        "4r1k1/8/8/8/1b6/8/8/4K3 w - - 0", "checkers:", " b4 e8"}));
}

TEST(Protocol, StandardCastlingTextMovesKingAndRook) {
    Lines out = run_engine({"position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1", "d"});
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[7], "R N B Q . R K .");
    EXPECT_EQ(out[8].rfind("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - ", 0), 0u)
        << out[8];
}

TEST(Protocol, EvalOfTheStartPosition) {
    EXPECT_EQ(run_engine({"eval"}), Lines{"score cp 0"});
    EXPECT_EQ(run_engine({"position startpos", "eval"}), Lines{"score cp 0"});
}

TEST(Protocol, PerftDivideInGenerationOrder) {
    Lines expected;
    for (char f = 'a'; f <= 'h'; ++f) expected.push_back(std::string{f, '2', f, '3', '\t', '1'});
    for (char f = 'a'; f <= 'h'; ++f) expected.push_back(std::string{f, '2', f, '4', '\t', '1'});
    for (const char* m : {"b1a3", "b1c3", "g1f3", "g1h3"}) expected.push_back(std::string(m) + "\t1");
    expected.push_back("20");
    EXPECT_EQ(run_engine({"perft 1 div"}), expected);
}

TEST(Protocol, PerftTotalsAndMissingDepth) {
    struct Case { std::string command; Lines output; };
    const Case cases[] = {
        {"perft 0", {"1"}},
        {"perft -3", {"1"}},
        {"perft 1", {"20"}},
        {"perft 3", {"8902"}},
        {"perft 2 divide", {"400"}},  // only "div" asks for the divide lines
        {"perft x", {"1"}},
        {"perft", {"info string perft needs a depth"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run_engine({c.command}), c.output) << c.command;
    // Mate and stalemate have no moves at all.
    EXPECT_EQ(run_engine({"position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "perft 2 div"}), Lines{"0"});
    EXPECT_EQ(run_engine({"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "perft 3"}), Lines{"0"});
}

// A rejected FEN prints one line and keeps the previous root.
TEST(Protocol, InvalidFenIsRejectedAndTheRootKept) {
    const char* fens[] = {
        "",
        "hello",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",  // fields missing
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",  // seven ranks
        "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // nine ranks
        "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // not a piece letter
        "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // nine squares
        "rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // seven squares
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",  // no side to move
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQQBNR w KQkq - 0 1",  // no white king
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w KQkq - 0 1",  // two white kings
        "4k3/8/8/8/8/8/8/4K2P w - - 0 1",  // pawn on the first rank
        "4k2p/8/8/8/8/8/8/4K3 w - - 0 1",  // pawn on the last rank
        "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",  // the side not to move is in check
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1",  // no pawn behind e3
        "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1",  // wrong rank for white
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\tw KQkq - 0 1",  // a tab is no separator
    };
    for (const char* fen : fens) {
        Lines out = run_engine({"position startpos moves e2e4", std::string("position fen ") + fen, "d"});
        ASSERT_EQ(out.size(), 10u) << fen;
        EXPECT_EQ(out[0].rfind("info string invalid FEN: ", 0), 0u) << fen << " -> " << out[0];
        EXPECT_EQ(Lines(out.begin() + 1, out.end()), E4_BOARD) << fen;
    }
}

TEST(Protocol, PositionWithoutAKnownWordChangesNothing) {
    for (const char* command : {"position", "position foo", "position Startpos", "position moves e7e5"})
        EXPECT_EQ(run_engine({"position startpos moves e2e4", command, "d"}), E4_BOARD) << command;
}

// The first move that is not legal ends the list: the moves before it stand.
TEST(Protocol, IllegalMoveStopsTheMoveList) {
    struct Case { std::string moves, bad; };
    const Case cases[] = {
        {"e2e4 e7e5x", "e7e5x"},
        {"e2e4 zz e7e5", "zz"},
        {"e2e4 e2e4", "e2e4"},  // no piece there any more
        {"e2e4 d2d4", "d2d4"},  // white again
        {"e2e4 e8e7", "e8e7"},  // own pawn on the way
        {"e2e4 e7e5\r g1f3", "e7e5\r"},  // a CR inside the line stays in its token
        {"e2e4 e7e5\tg1f3", "e7e5\tg1f3"},
        {"e2e4 e8g8", "e8g8"},  // castling through pieces
        {"e2e4 a7a8q", "a7a8q"},
        {"e2e4 0000", "0000"},
    };
    for (const Case& c : cases) {
        Lines out = run_engine({"position startpos moves " + c.moves, "d"});
        EXPECT_EQ(out, concat({"info string illegal move: " + c.bad}, E4_BOARD)) << c.moves;
    }
    // A move into check and a king capture stop the list as well.
    Lines pinned = run_engine({"position fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1 moves e2d3", "d"});
    ASSERT_FALSE(pinned.empty());
    EXPECT_EQ(pinned[0], "info string illegal move: e2d3");
    EXPECT_EQ(pinned.back(), "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0");
}

// After a rejected "position" the engine holds another position than the GUI sent: "go"
// answers no move until a "position" is accepted whole, while d, eval and perft still show
// the position held.
TEST(Protocol, GoAfterARejectedPositionAnswersNoMove) {
    const Lines refused = {"info string the last position was rejected", "bestmove 0000"};
    struct Case { std::string position, rejection; };
    const Case cases[] = {
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
         "info string invalid FEN: the placement does not have eight ranks"},
        {"position fen hello", "info string invalid FEN: "},
        {"position startpos moves e2e4 e7e5 e1e3", "info string illegal move: e1e3"},
        {"position startpos moves e2e4 e7e5 e7e5", "info string illegal move: e7e5"},
    };
    for (const Case& c : cases) {
        Lines out = run_engine({"position startpos moves e2e4 e7e5", c.position, "go depth 3", "go movetime 50",
                                "d", "eval", "perft 1", "go infinite", "stop", "position startpos", "go depth 1"});
        ASSERT_GE(out.size(), 20u) << c.position;
        EXPECT_EQ(out[0].rfind(c.rejection, 0), 0u) << c.position << " -> " << out[0];
        EXPECT_EQ(Lines(out.begin() + 1, out.begin() + 5), concat(refused, refused)) << c.position;
        EXPECT_EQ(out[5], "r n b q k b n r") << c.position;
        EXPECT_EQ(out[13], "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0") << c.position;
        EXPECT_EQ(Lines(out.begin() + 14, out.begin() + 18), (Lines{"score cp 0", "29", refused[0], refused[1]}))
            << c.position;
        EXPECT_EQ(out[18].rfind("info depth 1 ", 0), 0u) << c.position;
        EXPECT_EQ(out.back().rfind("bestmove ", 0), 0u) << c.position;
        EXPECT_NE(out.back(), "bestmove 0000") << c.position;
        EXPECT_EQ(out.size(), 20u) << c.position;
    }
}

// The mate on the hundredth half-move outranks the fifty-move rule: the pinned knight's
// block is no evasion.
TEST(Protocol, MateOnTheHundredthHalfMove) {
    Lines out = run_engine({"position fen 7k/6pn/8/8/8/8/8/K2R3R w - - 99 80", "go depth 12"});
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.back(), "bestmove d1d8");
    EXPECT_NE(out[out.size() - 2].find(" score mate 1 "), std::string::npos) << out[out.size() - 2];
    EXPECT_EQ(run_engine({"position fen 7k/6pn/8/8/8/8/8/K2R3R w - - 99 80 moves d1d8", "perft 1"}), Lines{"0"});
}

TEST(Protocol, FenWithMovesAndExtraSpaces) {
    Lines out = run_engine({"position   fen  rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1  moves  e2e4", "d"});
    EXPECT_EQ(out, E4_BOARD);
}

// ---- bench -----------------------------------------------------------------------------

struct BenchRun {
    Lines lines;
    int status;
};

BenchRun run_bench(std::vector<std::string> args) {
    args.insert(args.begin(), "bench");
    EngineProcess e(args);
    e.close_input();
    BenchRun r{e.read_all(600000), 0};
    r.status = e.wait_exit(600000);
    return r;
}

// The four summary lines, checked for their shape; returns the seal line.
std::string check_summary(const Lines& lines) {
    EXPECT_GE(lines.size(), 4u);
    if (lines.size() < 4) return "";
    auto it = lines.end() - 4;
    EXPECT_EQ(it[0].rfind("seal  : ", 0), 0u) << it[0];
    EXPECT_EQ(it[0].find_first_not_of("0123456789abcdef", 8), std::string::npos) << it[0];
    EXPECT_EQ(it[1].rfind("time  : ", 0), 0u) << it[1];
    EXPECT_EQ(it[1].substr(it[1].size() - 2), "ms");
    EXPECT_EQ(it[2].rfind("nodes : ", 0), 0u) << it[2];
    EXPECT_EQ(it[3].rfind("nps   : ", 0), 0u) << it[3];
    return it[0];
}

TEST(Bench, FoldIsTheFastHashMix) {
    EXPECT_EQ(fold(0, 1), 0x793569ab6444d6bdULL);
    EXPECT_EQ(fold(0, 0), 0u);
    EXPECT_NE(fold(1, 0), fold(0, 1));
}

TEST(Bench, DepthZeroAnswersNullMoves) {
    BenchRun r = run_bench({"0"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 70u * 3 + 4);
    EXPECT_EQ(r.lines[0], "br1kq1r1/pppppp1p/3nn1p1/8/6P1/1P1NN3/P1PPPP1P/R2KQ1RB b Kkq - 0 5");
    EXPECT_EQ(r.lines[69 * 3], "2r2b2/5p2/5k2/p1r1pP2/P2pB3/1P3P2/K1P3R1/7R w - - 23 93");
    for (size_t i = 0; i < 70; ++i) {
        EXPECT_NE(r.lines[3 * i].find('/'), std::string::npos) << i;
        EXPECT_EQ(r.lines[3 * i + 1], "bestmove 0000") << i;
        EXPECT_EQ(r.lines[3 * i + 2], "") << i;
    }
    // Nothing was searched, so only zeros were folded.
    EXPECT_EQ(check_summary(r.lines), "seal  : 0");
    EXPECT_EQ(r.lines[70 * 3 + 2], "nodes : 0");
}

TEST(Bench, OutputShapeAndSealFollowTheHashSize) {
    BenchRun two = run_bench({"1", "1", "3"});  // 3 MB rounds down to 2
    EXPECT_EQ(two.status, 0);
    int fens = 0, bestmoves = 0;
    bool blockStart = true;
    for (size_t i = 0; i + 4 < two.lines.size(); ++i) {
        const std::string& l = two.lines[i];
        if (blockStart) {
            EXPECT_NE(l.find('/'), std::string::npos) << l;
            ++fens;
        }
        if (l.rfind("bestmove ", 0) == 0) ++bestmoves;
        blockStart = l.empty();
        if (l.empty()) {
            EXPECT_EQ(two.lines[i - 1].rfind("bestmove ", 0), 0u);
        }
    }
    EXPECT_EQ(fens, 70);
    EXPECT_EQ(bestmoves, 70);
    std::string seal = check_summary(two.lines);
    ASSERT_GE(two.lines.size(), 4u);

    // One thread searches deterministically: the same size gives the same seal and nodes,
    // another size another seal; Threads 0 runs as one thread.
    BenchRun same = run_bench({"1", "0", "2"});
    BenchRun defaults = run_bench({"1"});
    BenchRun other = run_bench({"1", "1", "1"});
    EXPECT_EQ(check_summary(same.lines), seal);
    EXPECT_EQ(check_summary(defaults.lines), seal);
    EXPECT_EQ(same.lines[same.lines.size() - 2], two.lines[two.lines.size() - 2]);
    EXPECT_NE(check_summary(other.lines), seal);
}

// The figures the README quotes for the default run (depth 12, one thread, Hash 2); any
// change to the search or the evaluation changes them.
TEST(Bench, DefaultRunGivesItsSealAndNodeCount) {
    BenchRun r = run_bench({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(check_summary(r.lines), "seal  : 9e5ccf698327b32c");
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2], "nodes : 8579488");
}

// Searching 70 positions to depth 127 would take days, so every search is stopped as soon
// as it starts (each answers its first legal move): what is left to see is the depth limit.
TEST(Bench, DepthAbove127IsSearchedAs127) {
    const EngineOptions saved = options;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done.load()) {
            stop_flag.store(true);
            usleep(50);
        }
    });
    std::string args[] = {"quarvint", "bench", "5000", "1", "1"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data()};
    testing::internal::CaptureStdout();
    bench_run(5, argv);
    std::string out = testing::internal::GetCapturedStdout();
    done.store(true);
    stopper.join();
    options = saved;
    EXPECT_EQ(limits.depth, 127);
    EXPECT_NE(out.find("\nnodes : "), std::string::npos) << out;
    limits_reset();
}

// ---- text helpers and the root history (in process) ------------------------------------

TEST(Text, SplitTokensAtSpacesAndLineFeedsOnly) {
    using Tokens = std::vector<std::string_view>;
    EXPECT_EQ(split_tokens(""), Tokens{});
    EXPECT_EQ(split_tokens("   \n  "), Tokens{});
    EXPECT_EQ(split_tokens("  go  depth 5\n"), (Tokens{"go", "depth", "5"}));
    EXPECT_EQ(split_tokens("a\tb c\rd\ne"), (Tokens{"a\tb", "c\rd", "e"}));
}

TEST(Text, LenientSaturatingNumbers) {
    struct Case { const char* text; int64_t v64; int32_t v32; };
    constexpr int64_t MAX64 = std::numeric_limits<int64_t>::max(), MIN64 = std::numeric_limits<int64_t>::min();
    constexpr int32_t MAX32 = std::numeric_limits<int32_t>::max(), MIN32 = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {"42", 42, 42},
        {"  \t-17abc", -17, -17},
        {"+5", 5, 5},
        {"x5", 0, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"--3", 0, 0},
        {"3000000000", 3000000000LL, MAX32},
        {"-3000000000", -3000000000LL, MIN32},
        {"9223372036854775807", MAX64, MAX32},
        {"9223372036854775808", MAX64, MAX32},
        {"99999999999999999999999", MAX64, MAX32},
        {"-9223372036854775808", MIN64, MIN32},
        {"-99999999999999999999999", MIN64, MIN32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_int64(c.text), c.v64) << c.text;
        EXPECT_EQ(read_int32(c.text), c.v32) << c.text;
    }
}

TEST(Text, OptionSizes) {
    const std::pair<int64_t, uint64_t> hash[] = {
        {100, 64}, {1, 1}, {0, 1}, {-5, 1}, {3, 2}, {1024, 1024}, {1048576, 1048576}, {1LL << 40, 1048576}};
    for (auto [n, mb] : hash) EXPECT_EQ(hash_megabytes(n), mb) << n;
    const std::pair<int64_t, uint64_t> threads[] = {{0, 1}, {-1, 1}, {1, 1}, {4, 4}, {256, 256}, {5000, 1024}};
    for (auto [n, t] : threads) EXPECT_EQ(thread_count(n), t) << n;
}

TEST(RootKeys, PositionRecordsEveryKeyOfTheGame) {
    execute_line("position startpos");
    EXPECT_EQ(root_keys.count, 1);
    EXPECT_EQ(root_keys.keys[0], root.key);
    const uint64_t start = root.key;

    execute_line("position startpos moves e2e4 e7e5");
    EXPECT_EQ(root_keys.count, 3);
    EXPECT_EQ(root_keys.keys[0], start);
    EXPECT_EQ(root_keys.keys[2], root.key);

    execute_line("position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1");
    EXPECT_EQ(root_keys.count, 8);
    EXPECT_EQ(root_keys.keys[7], root.key);

    // Stopped at the illegal move: the keys of the moves that were played.
    execute_line("position startpos moves e2e4 e7e5 e1e3 g1f3");
    EXPECT_EQ(root_keys.count, 3);
    EXPECT_EQ(root_keys.keys[2], root.key);
    EXPECT_EQ(root.sideToMove, WHITE);
}

TEST(RootKeys, RejectedCommandsKeepRootAndKeys) {
    execute_line("position startpos moves e2e4 e7e5");
    char before[128], after[128];
    position_to_fen(root, before);
    const uint64_t key = root.key;
    const KeyStack keys = root_keys;
    for (const char* command : {"position fen 8/8/8/8/8/8/8/8 w - - 0 1", "position", "position foo",
                                "position fen"}) {
        execute_line(command);
        position_to_fen(root, after);
        EXPECT_STREQ(after, before) << command;
        EXPECT_EQ(root.key, key) << command;
        EXPECT_EQ(root_keys.count, keys.count) << command;
        EXPECT_EQ(memcmp(root_keys.keys, keys.keys, sizeof keys.keys[0] * size_t(keys.count)), 0) << command;
    }
}

// A game longer than the stack keeps its newest keys, leaving the search room to push.
TEST(RootKeys, LongGamesKeepTheNewestKeys) {
    std::string command = "position startpos moves";
    for (int i = 0; i < 700; ++i) command += " g1f3 g8f6 f3g1 f6g8";  // 2800 moves
    execute_line(command);
    EXPECT_EQ(root_keys.count, KEY_STACK_SIZE - 140);
    EXPECT_EQ(root_keys.keys[root_keys.count - 1], root.key);
    // Every fourth position repeats the start.
    EXPECT_EQ(root_keys.keys[root_keys.count - 5], root.key);
    execute_line("position startpos");
    EXPECT_EQ(root_keys.keys[0], root.key);
}

}  // namespace
