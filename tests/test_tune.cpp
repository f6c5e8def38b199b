// The tuning commands through the engine's pipes: sample files, parameter access,
// the regressions and the coordinate search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine_process.h"
#include "eval.h"
#include "params.h"
#include "position.h"
#include "state.h"
#include "tune.h"
#include "uci.h"
#include "worker.h"

namespace {

// DATA_DIR has to be a string literal macro, because it is joined to the file name by literal
// concatenation. A sample line reads fen,evaluation,result, with the evaluation in centipawns and
// the result in half points: 0, 1 or 2.
const std::string SAMPLES = DATA_DIR "/samples.txt";
// 3000 positions from random playouts, written by tools/make_samples.cpp (seed 7).
const std::string PLAYOUTS = DATA_DIR "/playouts.txt";

// A file that cannot be opened gives an empty vector rather than an error, which is why callers
// assert a minimum size before they index. The newline is dropped but a carriage return stays part
// of the line.
std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// A file in the test's scratch directory, unique per process.
std::string scratch_file(const std::string& name, const std::vector<std::string>& lines) {
    // The process id keeps test binaries running side by side apart. Within one process the same
    // name gives the same path, so a loop that reuses a name overwrites its previous file. The
    // stream is flushed and closed on return, before an engine is asked to read the file.
    std::string path = ::testing::TempDir() + "tune_" + std::to_string(getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary);
    for (auto& l : lines) out << l << '\n';
    return path;
}

// A FEN holds no comma, so the first one ends it. With no comma at all the whole line comes back.
std::string fen_of(const std::string& sampleLine) { return sampleLine.substr(0, sampleLine.find(',')); }
// Takes the text after the last comma, so it also works where separators are repeated. std::stoi
// throws if no number stands there.
int result_of(const std::string& sampleLine) { return std::stoi(sampleLine.substr(sampleLine.rfind(',') + 1)); }

// Serves both as the expected text and as the check on parsed text, so it must match the engine's
// format to the character. %f prints six decimals: a scale of 0.00515 appears as 0.005150.
std::string logit_line(double scale, double err) {
    char buf[200];
    snprintf(buf, sizeof buf, "sample.results[] = 1 / (1 + exp(-%f * evals[])) + err;\tmean(|err|)=%f",
             scale, err);
    return buf;
}

// The error of a "logitreg" line, checking that the whole line has the exact form.
std::optional<double> logit_error(const std::string& line, double* scale = nullptr) {
    // A count of 2 from sscanf proves only that both numbers were read. It says nothing of text
    // after the second one, or of how the numbers were spelt.
    double s, e;
    if (sscanf(line.c_str(), "sample.results[] = 1 / (1 + exp(-%lf * evals[])) + err;\tmean(|err|)=%lf",
               &s, &e) != 2)
        return std::nullopt;
    // Printing the parsed numbers again and comparing closes that gap: a line with "0.01" for the
    // scale parses, but prints back as 0.010000 and is refused. The caller's scale is written only
    // after this check, so it keeps its old value on failure.
    if (line != logit_line(s, e)) return std::nullopt;
    if (scale) *scale = s;
    return e;
}

// The fitted line predicts the engine's value as intercept + slope * stored evaluation; err is the
// mean absolute distance from it.
struct LineFit {
    double intercept, slope, err;
};
std::optional<LineFit> linereg_fit(const std::string& line) {
    LineFit f;
    if (sscanf(line.c_str(), "evals[] = %lf + %lf * samples[].eval + err;\tmean(|err|) = %lf",
               &f.intercept, &f.slope, &f.err) != 3)
        return std::nullopt;
    char buf[200];
    snprintf(buf, sizeof buf, "evals[] = %f + %f * samples[].eval + err;\tmean(|err|) = %f",
             f.intercept, f.slope, f.err);
    if (line != buf) return std::nullopt;
    return f;
}

// Reads the form "get" prints, where each number is followed by a comma: "77,122," gives 77 and
// 122. Text after the last comma is dropped, so an empty reply gives an empty vector. An empty
// field would make std::stoi throw.
std::vector<int> parse_values(const std::string& text) {
    std::vector<int> v;
    size_t i = 0;
    while (i < text.size()) {
        size_t comma = text.find(',', i);
        if (comma == std::string::npos) break;
        v.push_back(std::stoi(text.substr(i, comma - i)));
        i = comma + 1;
    }
    return v;
}

// Searching backwards from position 0 can match only at the start, so the rest of a long line is
// not scanned.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The engine's own value of a position as the tuning commands see it: evaluation plus tempo,
// from default tables and an empty worker.
int engine_value(const std::string& fen) {
    auto worker = std::make_unique<Worker>();
    Position pos;
    position_from_fen(pos, fen.c_str());
    return evaluate(*worker, pos) + TEMPO;
}

// Compared with the output of "list" element by element, so a parameter added, renamed or moved in
// the engine's table needs the same change here.
const std::vector<std::string> PARAM_NAMES = {
    "PieceValue", "KnightPstSeed", "RookPstSeed", "QueenPstSeed", "BishopPstSeed", "KingPstSeed",
    "PawnPstSeed", "MobilityKnight", "MobilityBishop", "MobilityRook", "MobilityQueenDiagonal",
    "MobilityQueenOrthogonal", "RookOpen", "BishopPair", "Ahead", "Hanging", "RingAttack",
    "RingDefense", "CheckAttack", "CheckDefense", "XRay", "SafetyCurveParam", "Isolated",
    "Backward", "Doubled", "Shield", "Connected", "Distance", "PasserBonus", "PasserAdjust",
    "FreePasser"};

TEST(TuneParams, ListPrintsTheNamesInTableOrder) {
    EXPECT_EQ(run_engine({"list"}), PARAM_NAMES);
}

// Each case runs in an engine of its own, so no case sees another's changes. An unknown name
// prints nothing at all, while a missing name gets a message.
TEST(TuneParams, GetPrintsTheValuesInTheFormSetReads) {
    struct Case { std::string command; std::vector<std::string> out; };
    const std::vector<Case> cases = {
        {"get PieceValue", {"640,640,1036,1970,32000,169,"}},
        {"get RookOpen", {"20,33,"}},
        {"get MobilityKnight", {"-38,-48,-18,-30,-15,-21,4,0,9,16,20,34,34,28,35,46,29,47,"}},
        {"get FreePasser", {"13,14,35,97,"}},
        {"get pieceValue", {}},  // names are case-sensitive
        {"get Nothing", {}},
        {"get", {"info string get needs a parameter name"}},
    };
    for (auto& c : cases) EXPECT_EQ(run_engine({c.command}), c.out) << c.command;
}

TEST(TuneParams, SetReplacesValuesInFlatOrderAndKeepsTheRest) {
    struct Case { std::string values; std::string after; };
    // Every case starts from the default 77,122. That makes the short list visible: "5" replaces
    // the first value and leaves 122 in the second.
    const std::vector<Case> cases = {
        {"80,120", "80,120,"},
        {"80,120,", "80,120,"},
        {"5", "5,122,"},            // fewer values than the parameter has
        {"1,2,3,4", "1,2,"},        // extra values ignored
        {",,9,,8", "9,8,"},         // empty fields skipped
        {"x,7", "0,7,"},            // not a number reads as 0
        {"-3junk,+4", "-3,4,"},     // leading digits only
    };
    for (auto& c : cases)
        EXPECT_EQ(run_engine({"set BishopPair " + c.values, "get BishopPair"}),
                  std::vector<std::string>{c.after}) << c.values;

    // "set" prints nothing when the name is unknown, so the whole output is the reply to "get",
    // and the defaults in it show that no other parameter was touched.
    EXPECT_EQ(run_engine({"set Nothing 1,2", "get BishopPair"}), std::vector<std::string>{"77,122,"});
    EXPECT_EQ(run_engine({"set BishopPair", "get BishopPair"}),
              (std::vector<std::string>{"info string set needs a parameter name and a list of values",
                                        "77,122,"}));
}

TEST(TuneParams, SetValuesReachTheNextEval) {
    // White alone has two bishops, on c1 and f1, so no equal bonus for Black cancels the term. The
    // position is sent once: each new value has to reach "eval" without the position being set up
    // again.
    const std::string twoBishops = "position fen 4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1";
    auto out = run_engine({twoBishops, "eval", "set BishopPair 0,0", "eval",
                           "set BishopPair 1000,1000", "eval"});
    ASSERT_EQ(out.size(), 3u);
    int before, none, big;
    ASSERT_EQ(sscanf(out[0].c_str(), "score cp %d", &before), 1) << out[0];
    ASSERT_EQ(sscanf(out[1].c_str(), "score cp %d", &none), 1) << out[1];
    ASSERT_EQ(sscanf(out[2].c_str(), "score cp %d", &big), 1) << out[2];
    // White is to move, so a larger bonus for White raises the printed score. Checking both
    // directions rules out an "eval" that merely repeats its first result.
    EXPECT_LT(none, before);
    EXPECT_GT(big, before + 300);
}

// Every parameter at both ends of the 32-bit range, with the derived tables rebuilt from it,
// through setting up positions, eval and a short search. Under the sanitizers (the address
// run of tools/ci_sanitizers.sh) any undefined behaviour ends the engine and fails this.
TEST(TuneParams, ExtremeValuesRunPositionEvalAndGo) {
    // Chosen to reach different code: moves with captures played from the start, castling in a
    // crowded middlegame, a rook ending, and pawns on b7 and g2 that are one step from promotion
    // within the search depth.
    const char* positions[] = {
        "position startpos moves e2e4 d7d5 e4d5 d8d5 b1c3",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 moves e1g1",
        "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "position fen 4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1",
    };
    for (const TuneParam& p : TuneParams) {
        for (const char* value : {"2147483647", "-2147483648"}) {
            std::string values;
            // Fills every element of the parameter with the same extreme value, in the
            // comma-terminated form "set" accepts.
            for (uint64_t i = 0; i < p.count; ++i) (values += value) += ',';
            std::vector<std::string> input = {"set " + std::string(p.name) + " " + values};
            // The first round uses the new values with the derived tables still as they were. The
            // second runs a regression first, which rebuilds those tables, and then sends the
            // positions again, because a position already set up keeps its old sums.
            for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
                if (rebuilt) input.insert(input.end(), {"load " + SAMPLES, "linereg"});
                for (const char* position : positions) input.insert(input.end(), {position, "eval", "go depth 5"});
            }
            auto out = run_engine(input);
            std::string what = std::string(p.name) + " " + value;
            // Two rounds of four positions give eight evaluations and eight best moves. An engine
            // that ends part way prints fewer, so the counts also detect a crash.
            EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return starts_with(l, "score "); }),
                      8) << what;
            EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return starts_with(l, "bestmove "); }),
                      8) << what;
        }
    }
}

TEST(TuneParams, SeedChangesWaitForTheRebuildAndAFreshPosition) {
    std::string seeds;
    // Each of the 48 entries differs from its neighbours, so the pawn's step from e2 to e4 changes
    // the sum. In the untouched starting position the two sides' pawns mirror each other and a new
    // table would not show.
    for (int i = 0; i < 48; i++) seeds += std::to_string(10 * i) + ",";
    const std::string setup = "position startpos moves e2e4";
    auto out = run_engine({"load " + SAMPLES, setup, "eval", "set PawnPstSeed " + seeds, "eval",
                           "logitreg", "eval", setup, "eval"});
    // "set" and "position" print nothing, so the six lines are: load, eval before the change, eval
    // after "set", the regression that rebuilds, eval of the old position, and eval after setting
    // it up again.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_TRUE(starts_with(out[0], "loaded "));
    EXPECT_EQ(out[2], out[1]) << "set rebuilt the piece-square table";
    EXPECT_TRUE(logit_error(out[3])) << out[3];
    EXPECT_EQ(out[4], out[1]) << "a rebuild changed a position that was already set up";
    EXPECT_NE(out[5], out[1]) << "the rebuilt table did not reach a fresh position";
}

TEST(TuneLoad, CountsEveryLineOfTheFileAndReplacesTheHeldSamples) {
    auto base = file_lines(SAMPLES);
    ASSERT_GE(base.size(), 200u);
    std::vector<std::string> lines;
    // Repeats the sample file until 3000 lines are reached. Duplicates count like any other line,
    // so the reported number has to be exactly 3000.
    for (size_t i = 0; lines.size() < 3000; i++) lines.push_back(base[i % base.size()]);
    auto big = scratch_file("3000.txt", lines);
    // The second load of the same file must report 3000 again and not 6000, which shows that a
    // load replaces the store. "free" is silent, so its effect appears in the message of the
    // regression after it.
    auto out = run_engine({"load " + big, "load " + big, "load " + SAMPLES, "free", "logitreg"});
    EXPECT_EQ(out, (std::vector<std::string>{
                       "loaded 3000 samples from '" + big + "'",
                       "loaded 3000 samples from '" + big + "'",
                       "loaded " + std::to_string(base.size()) + " samples from '" + SAMPLES + "'",
                       "info string no samples loaded"}));
    std::remove(big.c_str());
}

TEST(TuneLoad, UnusableLinesAreSkippedAndCounted) {
    auto base = file_lines(SAMPLES);
    ASSERT_GE(base.size(), 2u);
    const std::string good = base[0], fen = fen_of(good);
    // Padded to 92 characters, one over the limit on the FEN, while the whole line stays well
    // under the limit on lines; the FEN's length alone decides this case. The first sample's FEN
    // must not be longer than 92, or the unsigned subtraction wraps.
    const std::string longFen = fen + std::string(92 - fen.size(), ' ');
    // A line of 126 characters still fits the buffer with its newline; one of 127 does not.
    std::string fits = fen + ",5,1";
    // The zeros go in front of the 5, so the evaluation field grows without changing its value and
    // the line reaches 126 characters.
    fits.insert(fen.size() + 1, std::string(126 - fits.size(), '0'));
    std::string tooLong = fits;
    tooLong.insert(fen.size() + 1, "0");
    struct Case { std::string name; std::string line; bool kept; };
    // The case with the good tail guards against reading an over-long line in pieces: 127 x's fill
    // the buffer, and what follows would be a valid sample if it were parsed as a line of its own.
    // Repeated separators are skipped, so ",,5,,,1" still yields two fields, while ",," yields
    // none.
    const std::vector<Case> cases = {
        {"no third field", fen + ",5", false},
        {"fen only", fen, false},
        {"empty fields", fen + ",,", false},
        {"fen over 91 characters", longFen + ",5,1", false},
        {"no kings", "8/8/8/8/8/8/8/8 w - - 0 1,0,1", false},
        {"not a fen", "hello world,0,1", false},
        {"short rank", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1,0,1", false},
        {"line of 127 characters", tooLong, false},
        {"tail of an over-long line is a sample", std::string(127, 'x') + good, false},
        {"line of 126 characters", fits, true},
        {"carriage return before the newline", good + "\r", true},
        {"separators repeated", fen + ",,5,,,1", true},
    };
    for (auto& c : cases) {
        // The line under test sits between two good ones, so the total is 3 if it is kept and 2 if
        // not. A reader that lost its place after a bad line would also miss the last sample and
        // report too few.
        auto path = scratch_file("bad.txt", {good, c.line, base[1]});
        auto out = run_engine({"load " + path});
        std::vector<std::string> expected = {
            "loaded " + std::to_string(c.kept ? 3 : 2) + " samples from '" + path + "'"};
        ASSERT_GE(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0], expected[0]) << c.name;
        if (c.kept) EXPECT_EQ(out.size(), 1u) << c.name;
        else {
            ASSERT_EQ(out.size(), 2u) << c.name;
            EXPECT_TRUE(starts_with(out[1], "info string skipped 1 lines")) << c.name << ": " << out[1];
        }
        std::remove(path.c_str());
    }
}

TEST(TuneLoad, AMissingFileKeepsTheStore) {
    const std::string dir = DATA_DIR;
    // Each failed load is followed by a regression whose line must equal the first one, which
    // holds only if the store was left untouched. "load" without a name and the device share the
    // last check.
    auto out = run_engine({"load " + SAMPLES, "logitreg", "load /nonexistent/samples.txt", "logitreg",
                           "load " + dir, "logitreg", "load", "load /dev/zero", "logitreg"});
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[2], "info string cannot open /nonexistent/samples.txt");
    ASSERT_TRUE(logit_error(out[1])) << out[1];
    EXPECT_EQ(out[3], out[1]);
    // A directory can be opened but not read, hence a different message from the one for a missing
    // file.
    EXPECT_EQ(out[4], "info string cannot read " + dir);
    EXPECT_EQ(out[5], out[1]);
    EXPECT_EQ(out[6], "info string load needs a file name");
    // A device never ends: refused at once rather than read forever.
    EXPECT_EQ(out[7], "info string cannot read /dev/zero");
    EXPECT_EQ(out[8], out[1]);
}

// "load <file> quiet" keeps the samples whose evaluation no capture line changes: a capture
// that loses material does not count, a hanging queen does, and a side in check is never quiet.
TEST(TuneLoad, QuietKeepsThePositionsNoCaptureChangesAndCountsTheRest) {
    // In the second position the d6 pawn can be taken by the queen but is guarded from c7, so the
    // capture loses material and the sample stays quiet.
    const std::string quiet[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1,0,1",
                                 "4k3/2p5/3p4/8/8/8/8/3QK3 w - - 0 1,900,2"};
    // The white king could simply take the queen on e2, yet the side to move is in check, and that
    // alone leaves the sample out.
    const std::string check = "4k3/8/8/8/8/8/4q3/4K3 w - - 0 1,-900,0";
    // Nothing guards the queen on d5, so taking it wins a queen and changes the evaluation.
    const std::string hanging = "4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1,0,1";
    const auto mixed = scratch_file("mixed.txt", {quiet[0], check, hanging, quiet[1]});
    const auto kept = scratch_file("kept.txt", {quiet[0], quiet[1]});
    // The filtered store must give the same error as a file holding just the two quiet samples, so
    // the right ones were kept and not merely the right number.
    const auto out = run_engine({"load " + mixed + " quiet", "logitreg", "load " + kept, "logitreg"});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], "loaded 4 samples from '" + mixed + "'");
    EXPECT_EQ(out[1], "info string kept 2 quiet samples: left out 1 in check and 1 whose captures change the evaluation");
    ASSERT_TRUE(logit_error(out[2])) << out[2];
    EXPECT_EQ(out[2], out[4]) << "the store holds other samples than the quiet ones";
    // The same counts on any number of threads.
    const auto one = run_engine({"load " + PLAYOUTS + " quiet", "logitreg"});
    const auto eight = run_engine({"setoption name Threads value 8", "load " + PLAYOUTS + " quiet", "logitreg"});
    ASSERT_EQ(one.size(), 3u);
    EXPECT_TRUE(starts_with(one[1], "info string kept ")) << one[1];
    // Makes sure the filter really removes something from this file; if it kept all 3000, the
    // comparison between thread counts would prove little.
    EXPECT_NE(one[1], "info string kept 3000 quiet samples: left out 0 in check and 0 whose captures change the evaluation");
    EXPECT_EQ(eight, one);
    std::remove(mixed.c_str());
    std::remove(kept.c_str());
}

TEST(TuneRegression, CommandsWithoutSamplesSaySo) {
    for (std::string command : {"linereg", "logitreg", "logitreg 0.01", "fit PieceValue 1"}) {
        EXPECT_EQ(run_engine({command}), std::vector<std::string>{"info string no samples loaded"})
            << command;
        auto path = scratch_file("none.txt", {"no sample here"});
        // The load itself prints two lines, the count of zero and the skipped line, so the
        // command's own message is the third. A store filled from a file with no usable line
        // counts as empty.
        auto out = run_engine({"load " + path, command});
        ASSERT_EQ(out.size(), 3u) << command;
        EXPECT_EQ(out[2], "info string no samples loaded") << command;
        std::remove(path.c_str());
    }
}

TEST(TuneRegression, LogitregPrintsTheScaleItUsed) {
    auto lines = file_lines(SAMPLES);
    auto out = run_engine({"load " + SAMPLES, "logitreg", "logitreg 0.01", "logitreg abc",
                           "logitreg 1e999"});
    ASSERT_EQ(out.size(), 5u);
    double scale = -1;
    ASSERT_TRUE(logit_error(out[1], &scale)) << out[1];
    EXPECT_TRUE(starts_with(out[1], "sample.results[] = 1 / (1 + exp(-0.005150 * evals[]))"));
    ASSERT_TRUE(logit_error(out[2], &scale)) << out[2];
    // An exact comparison is fine here: the printed 0.010000 and the literal 0.01 read as the same
    // double.
    EXPECT_EQ(scale, 0.01);
    // At scale 0 every prediction is one half: the error is half the share of decided games.
    auto zero = logit_error(out[3], &scale);
    ASSERT_TRUE(zero) << out[3];
    EXPECT_EQ(scale, 0.0);
    double expected = 0;
    // With a prediction of one half, a result of 0 or 2 is off by 0.5 and a result of 1 by
    // nothing.
    for (auto& l : lines) expected += std::fabs(result_of(l) * 0.5 - 0.5);
    EXPECT_NEAR(*zero, expected / double(lines.size()), 1e-6);
    // 1e999 overflows to infinity when read, so it is refused, whereas "abc" reads as 0 and is a
    // usable scale.
    EXPECT_EQ(out[4], "info string logitreg needs a finite scale");
}

TEST(TuneRegression, EachRunStartsFromEmptyPawnCaches) {
    // Pawn terms are cached per worker: after an earlier run a stale cache would hide part
    // of the new Doubled value, so the error would differ from a fresh engine's.
    auto fresh = run_engine({"load " + SAMPLES, "set Doubled 900,900", "logitreg"});
    auto after = run_engine({"load " + SAMPLES, "logitreg", "set Doubled 900,900", "logitreg"});
    ASSERT_EQ(fresh.size(), 2u);
    ASSERT_EQ(after.size(), 3u);
    ASSERT_TRUE(logit_error(fresh[1])) << fresh[1];
    // Without this the next check would prove nothing: it shows that the new value does change the
    // error on these samples.
    EXPECT_NE(after[1], fresh[1]);
    EXPECT_EQ(after[2], fresh[1]);
}

TEST(TuneRegression, LinearFitOfTheEnginesOwnValuesIsExact) {
    // Stored values are twice the centipawns, so only positions with an even value fit exactly.
    std::vector<std::string> lines;
    for (auto& l : file_lines(SAMPLES)) {
        int v = engine_value(fen_of(l));
        // An odd value would lose its half: 37 would be written as 18 and read back as 36. A
        // negative odd value leaves -1 as the remainder, so it is excluded as well.
        if (v % 2 == 0) lines.push_back(fen_of(l) + "," + std::to_string(v / 2) + ",1");
    }
    ASSERT_GE(lines.size(), 20u);
    auto path = scratch_file("own.txt", lines);
    auto out = run_engine({"load " + path, "linereg"});
    ASSERT_EQ(out.size(), 2u);
    auto fit = linereg_fit(out[1]);
    ASSERT_TRUE(fit) << out[1];
    EXPECT_NEAR(fit->intercept, 0, 1e-5);
    EXPECT_NEAR(fit->slope, 1, 1e-5);
    EXPECT_NEAR(fit->err, 0, 1e-5);
    std::remove(path.c_str());
}

TEST(TuneRegression, StoredEvaluationsBeyondTheRangeAreClamped) {
    // Two samples fit a line exactly; a wrapped 40000 would turn the slope's sign.
    auto base = file_lines(SAMPLES);
    // The two positions need different engine values, or the fitted slope would be zero and its
    // sign could not show a wrapped number.
    std::string a = fen_of(base[0]), b;
    for (auto& l : base)
        if (engine_value(fen_of(l)) != engine_value(a)) { b = fen_of(l); break; }
    ASSERT_FALSE(b.empty());
    auto path = scratch_file("clamp.txt", {a + ",20000,1", b + ",0,1"});
    auto out = run_engine({"load " + path, "linereg"});
    ASSERT_EQ(out.size(), 2u);
    auto fit = linereg_fit(out[1]);
    ASSERT_TRUE(fit) << out[1];
    // 20000 centipawns is stored as 40000, clamped to 32767; wrapped to 16 bits it would be
    // -25536. The other sample is stored as 0, so the line passes through its engine value there
    // and that value is the intercept.
    double slope = double(engine_value(a) - engine_value(b)) / 32767;
    EXPECT_NEAR(fit->slope, slope, 1e-6);
    EXPECT_NEAR(fit->intercept, engine_value(b), 1e-5);
    std::remove(path.c_str());
}

TEST(TuneRegression, LineregWithoutSpreadSaysSo) {
    auto base = file_lines(SAMPLES);
    // Both samples store the evaluation 12. With no variation in the input a slope cannot be
    // determined, so a message has to replace the division by zero.
    auto path = scratch_file("flat.txt", {fen_of(base[0]) + ",12,1", fen_of(base[1]) + ",12,0"});
    auto out = run_engine({"load " + path, "linereg"});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(starts_with(out[1], "info string ")) << out[1];
    std::remove(path.c_str());
}

// Walks the output of "fit name passes" along the coordinate search and checks every
// step of it; returns the values the search ended with.
std::vector<int> check_fit(const std::vector<std::string>& out, std::vector<int> values, int passes,
                           const std::string& name) {
    // The output must hold the fit's own lines and nothing else, and the values must be those in
    // force before it ran. The index moves past each line as it is explained; at() throws if the
    // search printed too few.
    size_t i = 0;
    auto best = logit_error(out.at(i++));
    EXPECT_TRUE(best) << out[0];
    if (!best) return values;
    // Each value remembers its own direction, first downwards. From 77 the search tries 76 and, if
    // that is rejected, 78. If 78 is accepted, the next pass tries 79 first and then 77.
    std::vector<int> step(values.size(), -1);
    for (int pass = 0; pass < passes; pass++) {
        for (size_t j = 0; j < values.size(); j++) {
            bool accepted = false;
            // The opposite direction is tried only after the first was rejected, so a value moves
            // at most once in a pass.
            for (int trial = 0; trial < 2 && !accepted; trial++) {
                auto e = logit_error(out.at(i++));
                EXPECT_TRUE(e) << out[i - 1];
                if (!e) return values;
                // The index already points past the error line, so this looks at the line after
                // it: an accepted trial is announced there, while a rejected one is followed by
                // the next trial or by the end.
                if (i < out.size() && starts_with(out[i], "new best: ")) {
                    // Printed to six decimals, a real improvement may print equal, never higher.
                    EXPECT_LE(*e, *best) << "accepted without improvement at " << i;
                    // A rejected trial leaves the value as it was, so the second trial counts from
                    // the original: after 76 fails for 77, the step of +1 leads to 78.
                    int s = trial == 0 ? step[j] : -step[j];
                    values[j] += s;
                    step[j] = s;
                    std::string expected = "new best: " + name + "=";
                    for (int v : values) expected += std::to_string(v) + ",";
                    EXPECT_EQ(out[i], expected);
                    i++;
                    best = e;
                    accepted = true;
                } else {
                    // Equality is allowed on both sides, because two different errors can print
                    // the same six decimals.
                    EXPECT_GE(*e, *best) << "rejected an improvement at " << i;
                }
            }
        }
    }
    EXPECT_EQ(i, out.size()) << "unexpected lines after the search";
    return values;
}

TEST(TuneFit, FollowsTheCoordinateSearchAndMovesEachValueAtMostOnePerPass) {
    struct Case { std::string name; int passes; std::vector<int> start; };
    // The starting values repeat the engine's defaults. If a default changes, the walk starts from
    // the wrong numbers and the "new best" lines no longer match.
    const std::vector<Case> cases = {
        {"BishopPair", 3, {77, 122}},
        {"Doubled", 2, {28, 36}},
        {"Connected", 1, {8, -4, 18, 2, 20, 7, 42, 21, 34, 58, 48, 68}},
    };
    for (auto& c : cases) {
        auto out = run_engine({"load " + SAMPLES, "fit " + c.name + " " + std::to_string(c.passes),
                               "get " + c.name});
        ASSERT_GE(out.size(), 3u) << c.name;
        // Takes off the load line at the front and, below, the reply to "get" at the back, leaving
        // just the lines of the fit for the walk.
        out.erase(out.begin());
        auto got = parse_values(out.back());
        out.pop_back();
        size_t trials = 0;
        for (auto& l : out) trials += logit_error(l) ? 1 : 0;
        // One baseline plus one or two trials for each value and pass. BishopPair has 2 values and
        // 3 passes, so between 7 and 13 error lines are possible.
        EXPECT_GE(trials, 1 + c.start.size() * size_t(c.passes)) << c.name;
        EXPECT_LE(trials, 1 + 2 * c.start.size() * size_t(c.passes)) << c.name;
        auto walked = check_fit(out, c.start, c.passes, c.name);
        EXPECT_EQ(got, walked) << c.name;
        for (size_t j = 0; j < c.start.size(); j++)
            EXPECT_LE(std::abs(got[j] - c.start[j]), c.passes) << c.name << "[" << j << "]";
    }
}

TEST(TuneFit, ATieIsRejected) {
    // PasserAdjust[0] and [1] are never read: both trials of each equal the baseline.
    auto out = run_engine({"load " + SAMPLES, "fit PasserAdjust 1", "get PasserAdjust"});
    ASSERT_GE(out.size(), 7u);
    auto baseline = logit_error(out[1]);
    ASSERT_TRUE(baseline) << out[1];
    for (size_t k = 2; k <= 5; k++) EXPECT_EQ(logit_error(out[k]), baseline) << out[k];
    auto values = parse_values(out.back());
    ASSERT_EQ(values.size(), 6u);
    // -1 and 4 are the defaults. Accepting a tie would let values without influence on the error
    // drift with every pass.
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(values[1], 4);
}

TEST(TuneFit, NoPassesOrNoSuchNamePrintOnlyTheBaseline) {
    // "x" reads as 0 passes and a negative count runs none, so the baseline is still computed and
    // printed but no value is tried.
    for (std::string command : {"fit BishopPair 0", "fit BishopPair -2", "fit BishopPair x",
                                "fit Nothing 2"}) {
        auto out = run_engine({"load " + SAMPLES, command, "get BishopPair"});
        ASSERT_EQ(out.size(), 3u) << command;
        double scale = 0;
        EXPECT_TRUE(logit_error(out[1], &scale)) << command << ": " << out[1];
        EXPECT_EQ(scale, 0.00515);
        EXPECT_EQ(out[2], "77,122,") << command;
    }
    EXPECT_EQ(run_engine({"load " + SAMPLES, "fit BishopPair"}).back(),
              "info string fit needs a parameter name and a number of passes");
}

// ---- the sample work on several threads ----------------------------------------------

TEST(TuneThreads, EveryThreadCountPrintsTheSameLines) {
    // Unusable lines spread over the file: the count of skipped lines must not depend on
    // which thread parsed them.
    auto lines = file_lines(PLAYOUTS);
    ASSERT_EQ(lines.size(), 3000u);
    // Inserts at 0, 701, 1402, 2103 and 2804; the next index, 3505, lies past the 3005 lines then
    // present. That gives the five skipped lines expected below.
    for (size_t i = 0; i < lines.size(); i += 701) lines.insert(lines.begin() + long(i), "no sample,1,2");
    auto path = scratch_file("threads.txt", lines);
    // The two "eval" commands expose what a regression or a fit leaves behind in the engine, such
    // as the node count that the skill noise depends on, and not just the figures it printed.
    const std::vector<std::string> script = {
        "load " + path, "linereg", "eval", "logitreg", "logitreg 0.02", "fit BishopPair 1",
        "get BishopPair", "eval"};
    for (int skill : {0, 4, 20}) {
        std::vector<std::string> one = {"setoption name Skill Level value " + std::to_string(skill)};
        one.insert(one.end(), script.begin(), script.end());
        const auto expected = run_engine(one);
        ASSERT_GE(expected.size(), 10u);
        EXPECT_TRUE(starts_with(expected[1], "info string skipped 5 lines")) << expected[1];
        for (int threads : {2, 3, 8}) {
            auto several = one;
            // Placed before the load, so that parsing the file is split between the threads as
            // well. Setting an option prints nothing, which lets the complete outputs be compared.
            several.insert(several.begin(), "setoption name Threads value " + std::to_string(threads));
            EXPECT_EQ(run_engine(several), expected) << threads << " threads, skill " << skill;
        }
    }
    std::remove(path.c_str());
}

TEST(TuneThreads, SkillNoiseSeesTheNodeCountOfOneThread) {
    // Worked out here on one worker whose count runs on from sample to sample, as one thread
    // evaluates them: sample i sees node count i + 1, and "eval" afterwards n + 1.
    const auto lines = file_lines(PLAYOUTS);
    const int skill = 9;
    // The options are shared by the whole test process, so the old skill is put back for the tests
    // that follow. No assertion stands between the change and the restoration, so an early return
    // cannot skip it.
    const int savedSkill = options.skill;
    options.skill = skill;
    auto worker = std::make_unique<Worker>();
    double sum = 0;
    // The order of the lines matters: each evaluation advances the worker's node count, and the
    // noise of the next sample depends on it.
    for (auto& l : lines) {
        Position pos;
        position_from_fen(pos, fen_of(l).c_str());
        int v = evaluate(*worker, pos) + TEMPO;
        sum += std::fabs(result_of(l) * 0.5 - 1 / (1 + std::exp(-0.00515 * v)));
    }
    Position start;
    position_from_fen(start, START_FEN);
    // Uses the same worker, so the count carries on from the samples, and adds no tempo, as "eval"
    // prints the plain evaluation. The value is halved below to turn it into centipawns.
    const int afterwards = evaluate(*worker, start);
    options.skill = savedSkill;

    auto out = run_engine({"setoption name Skill Level value " + std::to_string(skill),
                           "setoption name Threads value 4", "load " + PLAYOUTS, "logitreg", "eval"});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], logit_line(0.00515, sum / double(lines.size())));
    EXPECT_EQ(out[2], "score cp " + std::to_string(afterwards / 2));
}

// Runs the commands in a forked copy of this process with its output in a file; `cap` runs
// after the set-up commands, before the others. Returns the output lines, or nothing when
// the child failed.
std::optional<std::vector<std::string>> run_in_child(const std::vector<std::string>& setup,
                                                     const std::vector<std::string>& commands,
                                                     void (*cap)()) {
    // Created empty beforehand, because the child opens it without asking for creation.
    auto path = scratch_file("child_out.txt", {});
    // Text still buffered at the fork would be copied into the child and written a second time,
    // into its output file.
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(2);
        // The child starts with the tables and options of this process as earlier tests left them,
        // so those tests have to restore what they change.
        for (auto& c : setup) execute_line(c);
        fflush(stdout);
        cap();
        for (auto& c : commands) execute_line(c);
        fflush(stdout);
        // _exit ends the child at once, without running the parent's exit handlers or returning
        // into the test framework. It does not flush stdio, hence the explicit flush before it.
        _exit(0);
    }
    int status = 0;
    // A child killed by a signal, or one that left with code 2 or 3, is reported as no result, so
    // the caller cannot mistake partial output for a complete run.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    auto lines = file_lines(path);
    std::remove(path.c_str());
    return lines;
}

// Leaves about a megabyte of address space: less than any thread's stack.
void cap_address_space() {
    // The leading :: selects the global function; the one being defined has the same name and
    // would hide it. This version takes no arguments so that it fits the callback of run_in_child.
    // Exit code 3 marks a cap that could not be set.
    if (!::cap_address_space(0, size_t(1) << 20)) _exit(3);
}

TEST(TuneThreads, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    const std::vector<std::string> commands = {"logitreg", "linereg", "fit Doubled 1"};
    std::vector<std::string> script = {"load " + PLAYOUTS};
    script.insert(script.end(), commands.begin(), commands.end());
    auto expected = run_engine(script);
    ASSERT_GE(expected.size(), 4u);

    // Threads that ran before the cap would leave their stacks cached for the next ones.
    auto out = run_in_child({"load " + PLAYOUTS, "setoption name Threads value 4"}, commands,
                            cap_address_space);
    ASSERT_TRUE(out);
    const std::string notice = "info string only 1 of 4 tuning threads started";
    // One notice per command, before its figures; otherwise the lines of one thread.
    std::vector<std::string> withNotices = {expected[0], notice, expected[1], notice, expected[2], notice};
    withNotices.insert(withNotices.end(), expected.begin() + 3, expected.end());
    EXPECT_EQ(*out, withNotices);
}

TEST(TunePacking, APackedPositionSetsUpAsItsFenWould) {
    std::vector<std::string> fens;
    for (auto& l : file_lines(SAMPLES)) fens.push_back(fen_of(l));
    for (auto& l : file_lines(PLAYOUTS)) fens.push_back(fen_of(l));
    const std::vector<std::string> special = {
        START_FEN,
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",   // en passant
        "r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 41 60",                          // ep, two rights
        "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 999999999 1",                  // file-letter rights
        "QQQ5/8/8/3k4/8/8/qq6/7K b - - 7 1",                                 // promoted pieces
        "4k3/8/8/8/8/8/8/4K3 w - -",                                          // no clock field
    };
    fens.insert(fens.end(), special.begin(), special.end());
    // memcmp covers every byte of the two positions, padding included, so a field added to
    // Position has to be set identically when it is read from a FEN and when it is unpacked.
    auto same_as_fen = [](const std::string& fen, const PackedPosition& packed) {
        Position expected, got;
        position_from_fen(expected, fen.c_str());
        unpack_position(packed, got);
        return std::memcmp(&expected, &got, sizeof(Position)) == 0;
    };
    // Kept for the second loop, which unpacks the same packed data again under different tables.
    std::vector<PackedPosition> packed(fens.size());
    for (size_t i = 0; i < fens.size(); i++) {
        Position pos;
        std::string error;
        ASSERT_TRUE(position_read_fen(pos, fens[i].c_str(), error)) << fens[i] << ": " << error;
        ASSERT_TRUE(pack_position(pos, packed[i])) << fens[i];
        EXPECT_TRUE(same_as_fen(fens[i], packed[i])) << fens[i];
    }
    // Piece-square sums and material come from the tables of the moment, not those of packing.
    int32_t savedPawns[48], savedValues[7];
    std::memcpy(savedPawns, PawnPstSeed, sizeof savedPawns);
    std::memcpy(savedValues, PieceValue, sizeof savedValues);
    // Gives values from -40 to 101 that differ from square to square. The derived table follows
    // only after init_piece_square, so the call must come after both edits and before the
    // comparison.
    for (int i = 0; i < 48; i++) PawnPstSeed[i] = 3 * i - 40;
    PieceValue[KNIGHT] = 700;
    init_piece_square();
    for (size_t i = 0; i < fens.size(); i++)
        EXPECT_TRUE(same_as_fen(fens[i], packed[i])) << "after new tables: " << fens[i];
    // Later tests in this process share these tables, so the seeds are restored first and the
    // derived table is then rebuilt from them. The loop above uses EXPECT and not ASSERT, so a
    // mismatch still reaches this point.
    std::memcpy(PawnPstSeed, savedPawns, sizeof savedPawns);
    std::memcpy(PieceValue, savedValues, sizeof savedValues);
    init_piece_square();
}

}  // namespace
