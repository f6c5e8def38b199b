// The engine behind a real UCI-to-xboard adapter (polyglot), driven with xboard commands
// the way an xboard GUI drives it: options mapped by the adapter, castling in both
// notations, and short games whose every move is checked against the board here.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "gen.h"
#include "move.h"
#include "notation.h"
#include "position.h"
#include "uci.h"

namespace {

constexpr const char* POLYGLOT = "/usr/games/polyglot";

// The adapter as a child process on two pipes, with the built engine behind it.
class Adapter {
public:
    explicit Adapter(const std::string& log)
        : process_({"-noini", "-ec", QUARVINT_BIN, "-log", "true", "-lf", log}, POLYGLOT) {}
    void send(const std::string& line) { process_.send(line); }
    std::optional<std::string> read_line(int timeout_ms = 20000) { return process_.read_line(timeout_ms); }
    // The text after "move " of the next move line; fails on a complaint from the adapter.
    std::string read_move() {
        while (auto line = read_line()) {
            if (line->rfind("move ", 0) == 0) return line->substr(5);
            if (line->find("llegal") != std::string::npos || line->rfind("Error", 0) == 0) {
                ADD_FAILURE() << "adapter says: " << *line;
                return "";
            }
        }
        ADD_FAILURE() << "no move from the adapter";
        return "";
    }
    // Lines until one starts with the prefix; the last line read, or nothing on timeout.
    std::optional<std::string> read_until(const std::string& prefix) {
        while (auto line = read_line())
            if (line->rfind(prefix, 0) == 0) return line;
        return std::nullopt;
    }
    int quit() {
        send("quit");
        process_.close_input();
        return process_.wait_exit(10000);
    }

private:
    EngineProcess process_;
};

bool is_castling(const Position& pos, Move m) {
    int to = move_to(m);
    return pos.board[to] != NB_PIECE && colour_on(pos, to) == pos.sideToMove;
}

// xboard move text: coordinates, and O-O / O-O-O for castling in Chess960 games.
Move parse_xboard(const Position& pos, std::string text, bool chess960) {
    while (!text.empty() && (text.back() == '+' || text.back() == '#')) text.pop_back();
    options.chess960 = chess960;
    Move list[MAX_MOVES];
    int n = generate_legal(pos, list);
    if (text == "O-O" || text == "O-O-O")
        for (int i = 0; i < n; ++i)
            if (is_castling(pos, list[i]) && (move_to(list[i]) > move_from(list[i])) == (text == "O-O"))
                return list[i];
    return move_parse_legal(pos, text.c_str(), options.chess960);
}

std::string xboard_text(const Position& pos, Move m, bool chess960) {
    if (chess960 && is_castling(pos, m)) return move_to(m) > move_from(m) ? "O-O" : "O-O-O";
    options.chess960 = chess960;
    char text[8];
    move_to_text(pos, m, text, options.chess960);
    return text;
}

// Our side prefers castling, so that the adapter has to translate it, then the first
// legal move.
Move reply_for(const Position& pos) {
    Move list[MAX_MOVES];
    int n = generate_legal(pos, list);
    for (int i = 0; i < n; ++i)
        if (is_castling(pos, list[i])) return list[i];
    return n > 0 ? list[0] : 0;
}

Position from_fen(const std::string& fen) {
    Position pos;
    std::string error;
    EXPECT_TRUE(position_read_fen(pos, fen.c_str(), error)) << fen << ": " << error;
    return pos;
}

Position played(const Position& pos, Move m) {
    Position next;
    position_play(next, pos, m);
    return next;
}

// Reads `moves` engine moves with our replies between them (ending on an engine move, so
// nothing is left in flight); every engine move must be legal here. Stops early when the
// game has ended on the board.
void play_on(Adapter& a, Position& pos, int moves, bool chess960) {
    for (int i = 0; i < moves; ++i) {
        std::string text = a.read_move();
        Move m = parse_xboard(pos, text, chess960);
        ASSERT_NE(m, 0) << "engine move " << text << " is not legal in " << [&] {
            char fen[128]; position_to_fen(pos, fen); return std::string(fen); }();
        pos = played(pos, m);
        Move reply = reply_for(pos);
        if (reply == 0 || i + 1 == moves) return;
        a.send("usermove " + xboard_text(pos, reply, chess960));
        pos = played(pos, reply);
        Move list[MAX_MOVES];
        if (generate_legal(pos, list) == 0) return;
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has_line_with(const std::string& text, const std::string& a, const std::string& b) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
    return false;
}

std::string log_path(const char* name) {
    return testing::TempDir() + "quarvint-polyglot-" + name + "-" + std::to_string(getpid()) + ".log";
}

void handshake(Adapter& a) {
    a.send("xboard");
    a.send("protover 2");
    ASSERT_TRUE(a.read_until("feature done=1")) << "no feature list from the adapter";
}

struct PolyglotAdapter : testing::Test {
    void SetUp() override {
        if (access(POLYGLOT, X_OK) != 0) GTEST_SKIP() << POLYGLOT << " is not installed";
    }
    void TearDown() override { options.chess960 = false; }
};

TEST_F(PolyglotAdapter, StandardGameWithCastlingBothWaysAndMappedOptions) {
    std::string log = log_path("standard");
    {
        Adapter a(log);
        handshake(a);
        a.send("new");
        a.send("memory 8");
        a.send("cores 2");
        a.send("force");
        const char* opening[] = {"e2e4", "e7e5", "g1f3", "g8f6", "f1c4", "f8c5", "e1g1", "e8g8"};
        Position pos = from_fen(START_FEN);
        for (const char* m : opening) {
            a.send(std::string("usermove ") + m);
            Move parsed = parse_xboard(pos, m, false);
            ASSERT_NE(parsed, 0) << m;
            pos = played(pos, parsed);
        }
        a.send("sd 3");
        a.send("go");
        play_on(a, pos, 6, false);

        // Castling is the only mate in one here: the engine must find it and write it
        // the way the adapter expects standard castling.
        a.send("force");
        a.send("setboard 8/8/8/8/8/2N2k1P/7P/2B1K2R w K - 0 1");
        a.send("go");
        EXPECT_EQ(a.read_move(), "e1g1");
        EXPECT_TRUE(a.read_until("1-0"));
        EXPECT_EQ(a.quit(), 0);
    }
    std::string transcript = slurp(log);
    EXPECT_NE(transcript.find("setoption name Hash value 8"), std::string::npos);
    EXPECT_NE(transcript.find("setoption name Threads value 2"), std::string::npos);
    EXPECT_NE(transcript.find("position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 e1g1 e8g8"),
              std::string::npos);
    EXPECT_EQ(transcript.find("UCI_Chess960 value true"), std::string::npos);
    unlink(log.c_str());
}

TEST_F(PolyglotAdapter, ChessNineSixtyCastlingAsKingTakesRook) {
    std::string log = log_path("960");
    {
        Adapter a(log);
        handshake(a);
        a.send("new");
        a.send("variant fischerandom");
        a.send("force");
        // King on b1 between its rooks: queen-side castling puts it on c1, the rook on d1.
        const std::string fen = "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w AHah - 0 1";
        a.send("setboard " + fen);
        a.send("usermove O-O-O");
        Position pos = played(from_fen(fen), parse_xboard(from_fen(fen), "O-O-O", true));
        EXPECT_EQ(pos.board[2], KING);
        a.send("sd 3");
        a.send("go");
        play_on(a, pos, 4, true);

        // The king on f1 castles onto g1 with the rook to f1, the only mate in one.
        a.send("new");
        a.send("variant fischerandom");
        a.send("force");
        a.send("setboard 8/8/8/8/8/2N2k1P/7P/2B2K1R w H - 0 1");
        a.send("sd 3");
        a.send("go");
        std::string mate = a.read_move();
        EXPECT_TRUE(mate.rfind("O-O", 0) == 0 && mate.rfind("O-O-O", 0) != 0) << mate;
        EXPECT_EQ(a.quit(), 0);
    }
    std::string transcript = slurp(log);
    EXPECT_NE(transcript.find("setoption name UCI_Chess960 value true"), std::string::npos);
    // The adapter writes the castling field its own way; the castling itself is king takes rook.
    EXPECT_TRUE(has_line_with(transcript, "position fen rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w ", " moves b1a1"));
    EXPECT_NE(transcript.find("bestmove f1h1"), std::string::npos);
    unlink(log.c_str());
}

}  // namespace
