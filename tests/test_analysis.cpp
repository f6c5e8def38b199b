// What an analysis pane sees through the pipes: MultiPV lines, "go searchmoves", "go mate",
// the Clear Hash button and the fields of the report lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// The position constants hold the whole "position fen ..." command, so a test sends them to the
// engine as they stand.
const std::string KIWIPETE = "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const std::string ENDGAME = "position fen 8/8/1p1k4/2p3R1/7P/5b2/3K4/8 w - - 7 64";
// The black king on g8 is shut in by its own pawns on f7, g7 and h7, so a1a8 is mate on the back
// rank.
const std::string MATE_IN_1 = "position fen 6k1/5ppp/8/8/8/8/8/R6K w - - 0 1";
// The line is d5f6 check, g7f6, then c4f7 mate: the knight on e5 guards both f7 and d7.
const std::string MATE_IN_2 = "position fen r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1";
// Black in check from the rook: g8 and g7 are its only moves.
const std::string TWO_MOVES = "position fen 7k/8/8/8/8/8/8/K6R b - - 0 1";

// Groups 1 to 11 are depth, seldepth, multipv, score kind, score number, lowerbound, time, nodes,
// nps, hashfull and pv. parse_report reads them by number, so a new capturing group would shift
// the later ones; the helper groups are non-capturing for that reason. The pv group may be empty,
// and otherwise each move brings its leading space with it.
const std::regex REPORT(
    "info depth (\\d+) seldepth (\\d+)(?: multipv (\\d+))? score (cp|mate) (-?\\d+)( lowerbound)? "
    "time (\\d+) nodes (\\d+) nps (\\d+) hashfull (\\d+) pv((?: [a-h][1-8][a-h][1-8][nbrq]?)*)");

// One parsed report line. The tests compare `score` as text where the exact value matters and
// `order` where only the ranking does.
struct Report {
    int depth, seldepth, multipv;
    std::string score;  // "cp 12" or "mate 3"
    int order;          // the score as one number, larger is better for the side to move
    bool lowerbound;
    long long time, nodes, nps;
    int hashfull;
    std::vector<std::string> pv;
};

// Gives nothing for a line that does not match REPORT from end to end, such as "bestmove", "info
// string" or a currmove line. Callers use this to tell report lines from the rest, and a misspelt
// or extra field shows up as a line that cannot be parsed.
std::optional<Report> parse_report(const std::string& line) {
    std::smatch m;
    if (!std::regex_match(line, m, REPORT)) return std::nullopt;
    Report r;
    r.depth = std::stoi(m[1]);
    r.seldepth = std::stoi(m[2]);
    // 0 marks a line without the field; the numbers the engine prints start at 1, so the two
    // cannot be confused.
    r.multipv = m[3].matched ? std::stoi(m[3]) : 0;
    r.score = m[4].str() + " " + m[5].str();
    int n = std::stoi(m[5]);
    // Puts mates beyond the centipawn scores and ranks them by length: "mate 1" gives 99999 and
    // "mate 3" gives 99997, so the quicker mate is larger. "mate -1" gives -99999 and "mate -4"
    // gives -99996, so being mated later is larger.
    r.order = m[4] == "cp" ? n : n > 0 ? 100000 - n : -100000 - n;
    r.lowerbound = m[6].matched;
    r.time = std::stoll(m[7]);
    r.nodes = std::stoll(m[8]);
    r.nps = std::stoll(m[9]);
    r.hashfull = std::stoi(m[10]);
    std::string moves = m[11];
    // Starts at 1 to skip the leading space. For " e2e4 e7e5" the first pass takes 4 characters
    // from index 1 and moves on to index 6. An empty pv has size 0, so the body does not run.
    for (size_t i = 1; i < moves.size(); i = moves.find(' ', i) + 1) {
        r.pv.push_back(moves.substr(i, moves.find(' ', i) - i));
        // After the last move find returns npos, and npos + 1 wraps round to 0. Without this break
        // the loop would start over at the leading space and not end.
        if (moves.find(' ', i) == std::string::npos) break;
    }
    return r;
}

// With a start position of 0, rfind tries the prefix only at the front of the string and does not
// search the rest of it.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The fields that must not change, in the order the line has always had them.
std::string kept_fields(const Report& r) {
    // Leaves out time and nps, which differ from run to run, and also seldepth, multipv and
    // lowerbound. The text must be built just as the strings in DEFAULT_CASES are written, since
    // the two are compared whole.
    std::string text = "info depth " + std::to_string(r.depth) + " score " + r.score + " nodes " +
                       std::to_string(r.nodes) + " hashfull " + std::to_string(r.hashfull) + " pv";
    for (const std::string& m : r.pv) text += " " + m;
    return text;
}

// Completed depths: the lines without "lowerbound", by depth.
std::map<int, std::vector<Report>> completed_depths(const Lines& lines) {
    // The map is sorted by depth, so rbegin() is the deepest completed depth. Under MultiPV a
    // depth holds several reports, in the order they were printed.
    std::map<int, std::vector<Report>> depths;
    for (const std::string& l : lines)
        if (auto r = parse_report(l); r && !r->lowerbound) depths[r->depth].push_back(*r);
    return depths;
}

// Uses the steady clock, so a change of the system time during a test does not disturb the
// measurement.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Every line that arrives within `ms`, with its arrival time.
std::vector<std::pair<long long, std::string>> lines_for(EngineProcess& e, long long ms) {
    std::vector<std::pair<long long, std::string>> lines;
    auto start = Clock::now();
    // The time left is worked out anew after each read, so a steady flow of lines cannot stretch
    // the wait beyond `ms`. A read that times out gives no line, and the loop then ends.
    for (long long left = ms; left > 0; left = ms - ms_since(start))
        if (auto line = e.read_line(int(left))) lines.emplace_back(ms_since(start), *line);
    return lines;
}

std::string bestmove_of(const Lines& lines) {
    // "bestmove " is 9 characters, so the move starts at index 9 and runs to the next space. In
    // "bestmove e2a6 ponder e6d5" that space is at 13, which leaves 4 characters. Without a ponder
    // move the length is far too large and substr stops at the end of the line. An empty result
    // means there was no bestmove line.
    for (const std::string& l : lines)
        if (starts_with(l, "bestmove ")) return l.substr(9, l.find(' ', 9) - 9);
    return "";
}

// Asks a separate engine process for the moves. A "perft 1 div" line that names a move has a tab
// after it, and lines without a tab are skipped.
Lines legal_moves(const std::string& position) {
    Lines moves;
    for (const std::string& l : run_engine({position, "perft 1 div"}))
        if (l.find('\t') != std::string::npos) moves.push_back(l.substr(0, l.find('\t')));
    return moves;
}

// ---- the default output ----------------------------------------------------------------

// The baseline's lines (time left out): depth, score, nodes, hashfull and pv of every line,
// those from inside a depth included, must stay as they were with the options at their defaults.
struct DefaultCase {
    // One command pair and the complete output wanted for it. Two tests run these cases: one
    // compares the kept fields, the other checks the fields that are left out here.
    std::string position, go;
    Lines expected;
};

// Node counts and hashfull are compared exactly, so a change to the search or the evaluation is
// likely to show here even when the best move stays the same. Two lines of one depth, such as 660
// and 1036 nodes at depth 5 from the start position, are a report from inside the depth and the
// one that completes it.
const DefaultCase DEFAULT_CASES[] = {
    {"position startpos", "go depth 9",
     {
         "info depth 1 score cp 67 nodes 21 hashfull 0 pv e2e4",
         "info depth 2 score cp 8 nodes 132 hashfull 0 pv e2e4 e7e5",
         "info depth 3 score cp 59 nodes 299 hashfull 0 pv e2e4 e7e6 d2d4",
         "info depth 4 score cp -10 nodes 603 hashfull 0 pv e2e4 e7e6 d1f3 d8h4",
         "info depth 5 score cp 0 nodes 660 hashfull 0 pv d2d4",
         "info depth 5 score cp 46 nodes 1036 hashfull 1 pv d2d4 e7e6 e2e4 d8h4 b1c3",
         "info depth 6 score cp 61 nodes 1888 hashfull 4 pv e2e4",
         "info depth 6 score cp 53 nodes 3781 hashfull 8 pv d2d4 e7e6 e2e4 a7a6 b1c3 d7d5 g1f3 b8c6",
         "info depth 6 score cp 53 nodes 3783 hashfull 8 pv d2d4 e7e6 e2e4 a7a6 b1c3 d7d5 g1f3 b8c6",
         "info depth 7 score cp 45 nodes 5160 hashfull 13 pv e2e4 e7e6 b1c3 a7a6 d2d4 d7d5 c1e3",
         "info depth 7 score cp 45 nodes 5161 hashfull 13 pv e2e4 e7e6 b1c3 a7a6 d2d4 d7d5 c1e3",
         "info depth 8 score cp 10 nodes 11318 hashfull 43 pv d2d4 d7d5 b1c3 b8c6 g1f3 g8f6 f3e5 e7e6",
         "info depth 8 score cp 10 nodes 12097 hashfull 50 pv d2d4 d7d5 b1c3 b8c6 g1f3 g8f6 f3e5 e7e6",
         "info depth 9 score cp 18 nodes 14315 hashfull 59 pv e2e4",
         "info depth 9 score cp 7 nodes 20324 hashfull 81 pv e2e4 d7d5 e4d5 d8d5 b1c3 d5f5 c3b5 e8d8 d1e2 e7e5",
         "bestmove e2e4 ponder d7d5",
     }},
    {KIWIPETE, "go depth 7",
     {
         "info depth 1 score cp 117 nodes 77 hashfull 0 pv e2a6 b4c3",
         "info depth 2 score cp 79 nodes 345 hashfull 0 pv e2a6 h3g2",
         "info depth 3 score cp 68 nodes 596 hashfull 0 pv e2a6 h3g2 f3g2",
         "info depth 4 score cp 26 nodes 1075 hashfull 1 pv e2a6 b4c3 d2c3 h3g2",
         "info depth 5 score cp 26 nodes 1998 hashfull 2 pv e2a6 b4c3 d2c3 h3g2 f3g2",
         "info depth 6 score cp -13 nodes 3426 hashfull 3 pv e2a6 b4c3 d2c3 e6d5 a6d3 h3g2 f3g2",
         "info depth 7 score cp -115 nodes 12678 hashfull 29 pv e2a6 e6d5 c3d5 b6d5 e1g1 e7e5 e4d5 h3g2 f3g2",
         "bestmove e2a6 ponder e6d5",
     }},
    {ENDGAME, "go depth 11",
     {
         "info depth 1 score cp 91 nodes 33 hashfull 1 pv g5g6 d6c7",
         "info depth 2 score cp 97 nodes 96 hashfull 1 pv h4h5 d6e7",
         "info depth 2 score cp 97 nodes 96 hashfull 1 pv h4h5 d6e7",
         "info depth 3 score cp 122 nodes 174 hashfull 2 pv h4h5 f3e4 h5h6",
         "info depth 4 score cp 122 nodes 225 hashfull 2 pv h4h5 f3e4 h5h6 d6e6",
         "info depth 5 score cp 123 nodes 416 hashfull 6 pv h4h5 f3e4 h5h6 d6e6 g5g7",
         "info depth 6 score cp 130 nodes 1532 hashfull 13 pv h4h5 d6e6 h5h6 f3e4 g5g8 e6f6",
         "info depth 7 score cp 145 nodes 2066 hashfull 15 pv d2e3",
         "info depth 7 score cp 153 nodes 2415 hashfull 17 pv d2e3 f3d1 h4h5 d1c2 h5h6 d6e6 g5g7",
         "info depth 8 score cp 179 nodes 4943 hashfull 32 pv h4h5",
         "info depth 8 score cp 171 nodes 5553 hashfull 36 pv h4h5 f3e4 h5h6 d6e6 g5g8 e6f6 g8b8 b6b5 b8b5",
         "info depth 9 score cp 213 nodes 9446 hashfull 52 pv d2e3",
         "info depth 9 score cp 207 nodes 9771 hashfull 52 pv d2e3 f3d1 h4h5 d1c2 g5g2 c2b1 g2b2 b1h7 b2b6 d6e5 h5h6 h7f5",
         "info depth 10 score cp 229 nodes 13487 hashfull 69 pv d2e3 f3d1 h4h5 d1c2 g5g2 c2b1 g2b2 b1h7 b2b6 d6e5 h5h6 h7f5 b6b5",
         "info depth 11 score cp 266 nodes 23362 hashfull 96 pv d2e3 f3d1 h4h5 c5c4 h5h6 d1c2 e3d4 d6e6 g5b5 e6f6 d4c4 f6g6 b5b6 g6h7 c4d5",
         "bestmove d2e3 ponder f3d1",
     }},
};

TEST(Analysis, DefaultOptionsPrintWhatTheyAlwaysPrinted) {
    for (const DefaultCase& c : DEFAULT_CASES) {
        Lines kept;
        // Each case gets a new process, so no hash entries from the case before can alter the node
        // counts.
        for (const std::string& l : run_engine({c.position, c.go})) {
            auto r = parse_report(l);
            // A line that is not a report is kept whole. The bestmove line is compared this way,
            // and an unexpected extra line makes the lists differ.
            kept.push_back(r ? kept_fields(*r) : l);
            if (r) {
                EXPECT_EQ(r->multipv, 0) << l;  // one line: no multipv field
            }
        }
        EXPECT_EQ(kept, c.expected) << c.position;
    }
}

// seldepth and nps on every line, "lowerbound" only on a line from inside a depth: one that
// a later line of the same depth completes.
TEST(Analysis, ReportFieldsSeldepthNpsAndLowerbound) {
    // Counts the lowerbound lines over all cases. The check at the end needs at least one, or the
    // rule about them would pass without having been tried.
    int lowerbounds = 0;
    for (const DefaultCase& c : DEFAULT_CASES) {
        std::vector<Report> reports;
        for (const std::string& l : run_engine({c.position, c.go})) {
            if (starts_with(l, "bestmove")) continue;
            auto r = parse_report(l);
            ASSERT_TRUE(r) << l;
            reports.push_back(*r);
        }
        for (size_t i = 0; i < reports.size(); ++i) {
            const Report& r = reports[i];
            EXPECT_GE(r.seldepth, 1) << c.position << " depth " << r.depth;
            EXPECT_LE(r.seldepth, 137);
            // nps is nodes per second from a time in milliseconds, with a time of 0 taken as 1:
            // 660 nodes at 0 ms make 660000. The tolerance of 1 allows for rounding to a whole
            // number.
            EXPECT_NEAR(double(r.nps), double(r.nodes) * 1000.0 / double(std::max(r.time, 1LL)), 1.0);
            // The reports are in output order, so a line from inside a depth is one whose next
            // report has the same depth. The last report has no successor and so must not carry
            // "lowerbound".
            bool completedLater = i + 1 < reports.size() && reports[i + 1].depth == r.depth;
            EXPECT_EQ(r.lowerbound, completedLater) << c.position << " line " << i;
            lowerbounds += r.lowerbound;
        }
    }
    EXPECT_GT(lowerbounds, 0);
    // The deepest ply grows with the depth: a depth-8 search reaches beyond ply 8.
    auto startpos = completed_depths(run_engine({"position startpos", "go depth 8"}));
    // at(0) throws if depth 8 was not completed, so a missing depth fails the test instead of
    // reading past the end.
    EXPECT_GE(startpos[8].at(0).seldepth, 8);
}

// ---- MultiPV ---------------------------------------------------------------------------

struct MultiPvCase {
    // `lines` is the smaller of `multipv` and the number of legal moves: TWO_MOVES asks for 5
    // lines and gets 2.
    std::string position;
    int multipv, threads, depth;
    size_t lines;  // per completed depth
};

TEST(Analysis, MultiPvReportsTheBestLinesInOrder) {
    const MultiPvCase cases[] = {
        {"position startpos", 3, 1, 7, 3},
        {KIWIPETE, 5, 1, 6, 5},
        {TWO_MOVES, 5, 1, 6, 2},  // fewer legal moves than lines
        {"position startpos", 4, 3, 9, 4},  // helpers search the lines too; one thread reports
        {KIWIPETE, 2, 4, 7, 2},
    };
    for (const MultiPvCase& c : cases) {
        std::string label = c.position + " multipv " + std::to_string(c.multipv) + " threads " +
                            std::to_string(c.threads);
        Lines out = run_engine({"setoption name MultiPV value " + std::to_string(c.multipv),
                                "setoption name Threads value " + std::to_string(c.threads), c.position,
                                "go depth " + std::to_string(c.depth)});
        for (const std::string& l : out) {
            if (starts_with(l, "bestmove")) continue;
            auto r = parse_report(l);
            ASSERT_TRUE(r) << l;
            if (r->lowerbound) {
                EXPECT_EQ(r->multipv, 1) << label << ": " << l;
            }
        }
        auto depths = completed_depths(out);
        // Each depth from 1 up to the limit must have completed lines, with several threads as
        // well as with one.
        ASSERT_EQ(depths.size(), size_t(c.depth)) << label;
        for (auto& [depth, lines] : depths) {
            ASSERT_EQ(lines.size(), c.lines) << label << " depth " << depth;
            // Collects the first move of each line. If the set ends up smaller than the number of
            // lines, two lines began with the same root move.
            std::set<std::string> first;
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].multipv, int(i) + 1) << label;
                ASSERT_FALSE(lines[i].pv.empty()) << label;
                first.insert(lines[i].pv[0]);
                // Compares `order` rather than the score text, so that mate and centipawn scores
                // can be ranked together. Equal scores are allowed.
                if (i > 0) {
                    EXPECT_LE(lines[i].order, lines[i - 1].order) << label << " depth " << depth;
                }
            }
            EXPECT_EQ(first.size(), lines.size()) << label << " depth " << depth;
        }
        const Report& best = depths.rbegin()->second[0];
        std::string expected = "bestmove " + best.pv[0] + (best.pv.size() > 1 ? " ponder " + best.pv[1] : "");
        EXPECT_EQ(out.back(), expected) << label;
    }
}

// Line 1 of MultiPV 3 is a search of the whole root: at depth 1 the three lines are the
// three best one-move scores, and line 1 is what MultiPV 1 finds.
TEST(Analysis, MultiPvFirstLineIsTheSingleLine) {
    auto single = completed_depths(run_engine({"position startpos", "go depth 1"}));
    auto three = completed_depths(run_engine({"setoption name MultiPV value 3", "position startpos", "go depth 1"}));
    ASSERT_EQ(three[1].size(), 3u);
    EXPECT_EQ(three[1][0].pv, single[1][0].pv);
    EXPECT_EQ(three[1][0].score, single[1][0].score);
    EXPECT_EQ(three[1][1].score, "cp 63");
    EXPECT_EQ(three[1][2].score, "cp 58");
}

// ---- searchmoves -----------------------------------------------------------------------

struct SearchmovesCase {
    // `setup` is sent before the position and the go command, so its options are in force when the
    // search starts.
    Lines setup;
    std::string go;
    std::set<std::string> allowed;  // empty: every legal move
    Lines notes;                    // the info strings, in order
};

TEST(Analysis, SearchmovesSearchesOnlyTheNamedMoves) {
    // The cases also fix how the move list is read. A word like "depth" ends it, so in "go
    // searchmoves depth 3" the list is empty and "depth" is not reported as a bad move. A move
    // named twice counts once, and the note names at most eight bad words before "...".
    const SearchmovesCase cases[] = {
        {{}, "go depth 6 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}, {}},
        {{}, "go searchmoves b1a3 depth 5", {"b1a3"}, {}},
        {{"setoption name MultiPV value 3"}, "go depth 5 searchmoves a2a3 h2h4 a2a3", {"a2a3", "h2h4"}, {}},
        {{"setoption name Threads value 3"}, "go depth 8 searchmoves g2g4 b1a3", {"g2g4", "b1a3"}, {}},
        {{"setoption name Threads value 2", "setoption name MultiPV value 2"},
         "go depth 7 searchmoves f2f3 g2g4 h2h3",
         {"f2f3", "g2g4", "h2h3"},
         {}},
        // Bad moves are dropped with one note; nothing left means every move.
        {{}, "go depth 4 searchmoves e2e5 a2a3 zz",
         {"a2a3"},
         {"info string searchmoves ignores what is not a legal move here: e2e5 zz"}},
        {{}, "go depth 3 searchmoves", {}, {"info string searchmoves has no legal move left: searching all moves"}},
        {{}, "go searchmoves depth 3", {}, {"info string searchmoves has no legal move left: searching all moves"}},
        {{}, "go depth 3 searchmoves e7e5 0000 a2a3a",
         {},
         {"info string searchmoves ignores what is not a legal move here: e7e5 0000 a2a3a",
          "info string searchmoves has no legal move left: searching all moves"}},
        {{}, "go depth 2 searchmoves 1 2 3 4 5 6 7 8 9 a2a4",
         {"a2a4"},
         {"info string searchmoves ignores what is not a legal move here: 1 2 3 4 5 6 7 8 ..."}},
    };
    for (const SearchmovesCase& c : cases) {
        Lines input = c.setup;
        input.push_back("position startpos");
        input.push_back(c.go);
        Lines out = run_engine(input);
        Lines notes;
        for (const std::string& l : out)
            if (starts_with(l, "info string")) notes.push_back(l);
        EXPECT_EQ(notes, c.notes) << c.go;
        // Holds the first move of each report line, those from inside a depth included, together
        // with the bestmove. One line that strays outside the allowed set is enough to fail.
        std::set<std::string> seen;
        for (const std::string& l : out)
            if (auto r = parse_report(l)) {
                ASSERT_FALSE(r->pv.empty()) << l;
                seen.insert(r->pv[0]);
            }
        std::string best = bestmove_of(out);
        // If no bestmove was printed this adds an empty string, which is in no allowed set, so the
        // missing answer is caught too.
        seen.insert(best);
        if (!c.allowed.empty()) {
            for (const std::string& m : seen) EXPECT_TRUE(c.allowed.count(m)) << c.go << ": " << m;
        } else {
            // With no restriction left, only the bestmove is checked, against the legal moves that
            // another engine process lists.
            Lines legal = legal_moves("position startpos");
            EXPECT_NE(std::find(legal.begin(), legal.end(), best), legal.end()) << c.go;
        }
    }
}

// A search stopped before its first depth still answers inside the set.
TEST(Analysis, SearchmovesStoppedAtOnceAnswersInsideTheSet) {
    EngineProcess e;
    e.send("position startpos");
    // "stop" follows without any wait, so it can arrive before depth 1 is done. The input stays
    // open, which makes "stop" and not the end of input the thing that ends the search.
    e.send("go infinite searchmoves h2h3");
    e.send("stop");
    Lines out = e.read_until("bestmove", 10000);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(starts_with(out.back(), "bestmove h2h3")) << out.back();
}

// ---- go mate ---------------------------------------------------------------------------

struct MateCase {
    // The two depth limits bound the deepest completed depth. Where they are equal, as in 6 and 6,
    // the depth limit must have ended the search; a range such as 1 to 5 means that the mate did.
    std::string position, go;
    std::string bestmove;
    int lastDepthAtMost, lastDepthAtLeast;
    Lines notes;
};

// Input stays open: the search must end by itself.
TEST(Analysis, GoMateEndsOnceADepthProvesTheMate) {
    const MateCase cases[] = {
        {MATE_IN_1, "go mate 1", "a1a8", 3, 1, {}},
        {MATE_IN_2, "go mate 2", "d5f6", 5, 1, {}},
        {MATE_IN_2, "go mate 5", "d5f6", 5, 1, {}},  // a shorter mate than asked for
        {MATE_IN_2, "go mate 1 depth 6", "d5f6", 6, 6, {}},  // no mate in 1: the depth ends it
        {MATE_IN_1, "go depth 30 mate 1", "a1a8", 3, 1, {}},  // the mate comes first
        {MATE_IN_1, "go mate 0 depth 4", "a1a8", 4, 4, {}},   // 0 is no mate limit
        {MATE_IN_1, "go mate -3 depth 4", "a1a8", 4, 4, {}},
        {MATE_IN_1, "go mate depth 3", "a1a8", 3, 3, {"info string go mate needs a number of moves"}},
        {MATE_IN_1, "go mate x depth 3", "a1a8", 3, 3, {"info string go mate needs a number of moves"}},
    };
    for (const MateCase& c : cases) {
        EngineProcess e;
        e.send(c.position);
        e.send(c.go);
        Lines out = e.read_until("bestmove", 20000);
        ASSERT_FALSE(out.empty()) << c.go;
        // read_until hands back what it has when the time runs out, so a list that is not empty
        // does not prove that the search ended. The last line has to be looked at.
        ASSERT_TRUE(starts_with(out.back(), "bestmove ")) << c.go << " never ended";
        EXPECT_EQ(bestmove_of(out), c.bestmove) << c.go;
        Lines notes;
        for (const std::string& l : out)
            if (starts_with(l, "info string")) notes.push_back(l);
        EXPECT_EQ(notes, c.notes) << c.go;
        auto depths = completed_depths(out);
        ASSERT_FALSE(depths.empty()) << c.go;
        EXPECT_LE(depths.rbegin()->first, c.lastDepthAtMost) << c.go;
        EXPECT_GE(depths.rbegin()->first, c.lastDepthAtLeast) << c.go;
        // Only the word "mate" is compared. A case such as "go mate 1 depth 6" still finds its
        // mate in 2 although that did not end the search.
        EXPECT_EQ(depths.rbegin()->second[0].score.substr(0, 4), "mate") << c.go;
        e.send("quit");
        // wait_exit gives -1 when the engine does not end in time and 128 plus the signal number
        // when a signal ended it, so 0 stands for a normal exit alone.
        EXPECT_EQ(e.wait_exit(), 0);
    }
}

// Without a mate that short it runs, as a search without limits does, until "stop".
TEST(Analysis, GoMateWithoutSuchAMateWaitsForStop) {
    // "go mate" has no number and so sets no limit, while "go mate 1" sets one that this position,
    // a mate in 2, cannot meet. Both must keep running.
    const std::string cases[] = {"go mate 1", "go mate"};
    for (const std::string& go : cases) {
        EngineProcess e;
        e.send(MATE_IN_2);
        e.send(go);
        // The engine has to answer this while it searches. It also splits the output: the note
        // about the missing number must come before "readyok", and the lines after it are watched
        // for an early bestmove.
        e.send("isready");
        Lines before = e.read_until("readyok", 5000);
        ASSERT_EQ(before.back(), "readyok");
        for (auto& [at, line] : lines_for(e, 1500)) EXPECT_FALSE(starts_with(line, "bestmove")) << go;
        e.send("stop");
        Lines after = e.read_until("bestmove", 10000);
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(starts_with(after.back(), "bestmove d5f6")) << after.back();
        // The note must come exactly once for "go mate" and not at all for "go mate 1".
        bool noted = std::count(before.begin(), before.end(), "info string go mate needs a number of moves") == 1;
        EXPECT_EQ(noted, go == "go mate") << go;
    }
}

// ---- Clear Hash ------------------------------------------------------------------------

long long last_nodes(const Lines& lines) {
    // Returns -1 when no depth was completed, so that an empty run cannot pass for a real count.
    auto depths = completed_depths(lines);
    return depths.empty() ? -1 : depths.rbegin()->second.back().nodes;
}

TEST(Analysis, ClearHashGivesTheCountOfAFreshEngine) {
    // The reference count comes from a process of its own. The searches below share one engine,
    // whose hash table lives on from one search to the next.
    const long long fresh = last_nodes(run_engine({"position startpos", "go depth 9"}));
    ASSERT_GT(fresh, 0);
    EngineProcess e;
    // Sends an optional command first, then the same search each time, so that only the state of
    // the hash table can make the counts differ.
    auto search = [&e](const std::string& before) {
        if (!before.empty()) e.send(before);
        e.send("position startpos");
        e.send("go depth 9");
        return last_nodes(e.read_until("bestmove", 20000));
    };
    EXPECT_EQ(search(""), fresh);
    EXPECT_NE(search(""), fresh);  // the table remembers the first search
    EXPECT_EQ(search("setoption name Clear Hash"), fresh);
    // Fills the table again, so that the next clear has something to remove and its check means
    // something.
    search("");
    EXPECT_EQ(search("setoption name Clear Hash value x"), fresh);
    // During a search the button waits for it to end, then clears.
    e.send("go infinite");
    // No "stop" is sent: the search has no limit, so the option itself must bring it to an end, or
    // the read below runs out of time.
    e.send("setoption name Clear Hash");
    ASSERT_TRUE(starts_with(e.read_until("bestmove", 10000).back(), "bestmove"));
    // A count equal to the fresh one shows that the clear came after the infinite search had
    // ended; entries it stored later would have changed the count.
    EXPECT_EQ(search(""), fresh);
    e.send("uci");
    Lines uci = e.read_until("uciok", 5000);
    EXPECT_EQ(std::count(uci.begin(), uci.end(), "option name Clear Hash type button"), 1);
}

// ---- a long search ---------------------------------------------------------------------

// After about 3 s the first thread names each root move as it starts and a progress line
// comes about once a second; before that, nothing but the report lines.
TEST(Analysis, LongSearchReportsCurrmoveAndProgress) {
    const std::regex currmove("info depth (\\d+) currmove ([a-h][1-8][a-h][1-8][nbrq]?) currmovenumber (\\d+)");
    const std::regex progress("info nodes (\\d+) nps (\\d+) hashfull (\\d+) time (\\d+)");
    EngineProcess e;
    e.send("position startpos");
    // Waiting for "readyok" keeps the engine's start-up time out of the times measured below.
    e.send("isready");
    e.read_until("readyok", 5000);
    e.send("go infinite");
    // In 5.6 s progress lines are due at about 3, 4 and 5 s, so the two asked for below leave room
    // for a slow machine.
    auto lines = lines_for(e, 5600);
    e.send("stop");
    ASSERT_TRUE(starts_with(e.read_until("bestmove", 10000).back(), "bestmove"));

    std::vector<long long> times;
    int moves = 0, lastDepth = -1, lastNumber = 0;
    for (auto& [at, line] : lines) {
        std::smatch m;
        if (std::regex_match(line, m, progress)) {
            // `at` is measured on the test's side and the engine keeps its own clock, so 100 ms of
            // slack are allowed below the 3 s mark.
            EXPECT_GE(at, 2900) << line;
            // Takes the engine's own time field, which delays in the pipe or in this process do
            // not affect. The spacing checks below rely on it.
            times.push_back(std::stoll(m[4]));
            EXPECT_GT(std::stoll(m[1]), 0);
        } else if (std::regex_match(line, m, currmove)) {
            EXPECT_GE(at, 2900) << line;
            int depth = std::stoi(m[1]), number = std::stoi(m[3]);
            if (depth == lastDepth) {
                // A window that failed starts the root moves again at the same depth.
                EXPECT_TRUE(number == lastNumber + 1 || number == 1) << line;
            } else {
                // The 3 s mark can fall in the middle of a depth, so the first currmove line may
                // have any number. From then on a new depth must begin at move 1.
                EXPECT_TRUE(lastDepth == -1 || number == 1) << line;
            }
            lastDepth = depth;
            lastNumber = number;
            ++moves;
        } else {
            // Whatever is neither progress nor currmove must be a complete report line, early or
            // late in the search.
            EXPECT_TRUE(parse_report(line)) << line;
        }
    }
    // This must stop the test when it fails, since times[0] is read next.
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times[0], 3000);
    EXPECT_LT(times[0], 3500);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 900);
        EXPECT_LE(times[i] - times[i - 1], 1500);
    }
    EXPECT_GT(moves, 0);
}

}  // namespace
