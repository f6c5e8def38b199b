// Fitting every parameter at once ("tune"), parameter files ("save", ParamFile) and the
// parameters as spin options with the SPSA tool, through the engine's pipes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

using Lines = std::vector<std::string>;

const std::string PLAYOUTS = DATA_DIR "/playouts.txt";

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string scratch_path(const std::string& name) {
    return ::testing::TempDir() + "fitting_" + std::to_string(getpid()) + "_" + name;
}

std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = scratch_path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

Lines read_lines(const std::string& path) {
    std::ifstream in(path);
    Lines lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "get" of every parameter, in table order, after the given commands.
Lines values_after(const Lines& commands, Lines* rest = nullptr) {
    Lines script = commands;
    script.push_back("list");
    Lines names = run_engine({"list"});
    for (const std::string& n : names) script.push_back("get " + n);
    Lines out = run_engine(script);
    EXPECT_GE(out.size(), 2 * names.size());
    Lines values(out.end() - long(names.size()), out.end());
    if (rest) *rest = Lines(out.begin(), out.end() - long(2 * names.size()));
    return values;
}

// The values of a "get" line.
std::vector<std::string> split_values(const std::string& line) {
    std::vector<std::string> values;
    for (size_t at = 0, comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
        values.push_back(line.substr(at, comma - at));
    return values;
}

// The output of a command that prints times, with the times left out.
Lines without_times(Lines lines) {
    for (std::string& l : lines)
        if (size_t at = l.find(" time "); at != std::string::npos) l.erase(at);
    return lines;
}

double field_after(const std::string& line, const std::string& word) {
    const size_t at = line.find(" " + word + " ");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + word.size() + 2));
}

// ---- tune ------------------------------------------------------------------------------

const std::string LEAVES_OUT =
    "info string tune leaves out PieceValue: no sample sees the search's exchange values; name it to fit it";

struct PenaltyRun {
    double factor = -1;
    std::vector<double> heldOut;  // by epoch
    std::string best;
};

// The blocks of a tune's output, one per penalty tried, in order.
std::vector<PenaltyRun> penalty_runs(const Lines& out) {
    std::vector<PenaltyRun> runs;
    for (const std::string& l : out) {
        if (!starts_with(l, "tune penalty ")) continue;
        const double factor = field_after(l, "penalty");
        if (runs.empty() || !runs.back().best.empty()) runs.push_back({factor, {}, {}});
        EXPECT_EQ(runs.back().factor, factor) << l;
        if (l.find(" best epoch ") != std::string::npos) runs.back().best = l;
        else runs.back().heldOut.push_back(field_after(l, "held-out-error"));
    }
    return runs;
}

TEST(TuneGradient, StopsAtTheHeldOutMinimumAndPrintsTheSameLinesOnEveryThreadCount) {
    const Lines one = run_engine({"load " + PLAYOUTS, "tune 30"});
    ASSERT_GE(one.size(), 5u);
    EXPECT_EQ(one[1], LEAVES_OUT);
    const std::string& head = one[2];
    ASSERT_TRUE(starts_with(head, "tune scales ")) << head;
    EXPECT_EQ(field_after(head, "values"), 488) << head;
    EXPECT_EQ(field_after(head, "training") + field_after(head, "held-out"), 3000) << head;
    EXPECT_NEAR(field_after(head, "held-out") / 3000, 0.1, 0.03) << head;
    const double start = field_after(head, "held-out-error");
    // Each penalty's fit ends PATIENCE (10) epochs after its held-out minimum, or at the last
    // epoch, and keeps that minimum; the fitted set is the best of them.
    const std::vector<PenaltyRun> runs = penalty_runs(one);
    ASSERT_GE(runs.size(), 2u);
    const PenaltyRun* chosen = nullptr;
    double chosenError = 1;
    for (const PenaltyRun& run : runs) {
        ASSERT_FALSE(run.heldOut.empty()) << run.factor;
        const auto least = std::min_element(run.heldOut.begin(), run.heldOut.end());
        const int epoch = *least < start ? int(least - run.heldOut.begin()) + 1 : 0;
        EXPECT_EQ(field_after(run.best, "epoch"), epoch) << run.best;
        EXPECT_NEAR(field_after(run.best, "held-out-error"), std::min(*least, start), 1e-6) << run.best;
        if (int(run.heldOut.size()) < 30) {
            EXPECT_EQ(int(run.heldOut.size()), epoch + 10) << run.factor;
        }
        if (std::min(*least, start) < chosenError) chosen = &run, chosenError = std::min(*least, start);
    }
    const std::string& last = one.back();
    ASSERT_TRUE(starts_with(last, "tune fitted penalty ")) << last;
    EXPECT_EQ(field_after(last, "penalty"), chosen->factor) << last;
    EXPECT_EQ(field_after(last, "epoch"), field_after(chosen->best, "epoch")) << last;
    EXPECT_LT(field_after(last, "held-out-error"), start - 0.01) << last;
    // The same run on eight threads.
    const Lines eight = run_engine({"setoption name Threads value 8", "load " + PLAYOUTS, "tune 30"});
    EXPECT_EQ(without_times(eight), without_times(one));
}

// The fens of the playouts and the engine's evaluation of each ("eval", centipawns).
struct Evaluated {
    Lines fens;
    std::vector<int> cp;
};

Evaluated evaluate_playouts() {
    Evaluated e;
    Lines script;
    for (const std::string& line : read_lines(PLAYOUTS)) {
        e.fens.push_back(line.substr(0, line.find(',')));
        script.insert(script.end(), {"position fen " + e.fens.back(), "eval"});
    }
    const Lines evals = run_engine(script);
    EXPECT_EQ(evals.size(), e.fens.size());
    for (const std::string& l : evals) e.cp.push_back(starts_with(l, "score cp ") ? std::stoi(l.substr(9)) : 0);
    e.cp.resize(e.fens.size());
    return e;
}

// The side to move's rooks less the other side's.
int rooks_ahead(const std::string& fen) {
    const int white = int(std::count(fen.begin(), fen.begin() + long(fen.find(' ')), 'R'));
    const int black = int(std::count(fen.begin(), fen.begin() + long(fen.find(' ')), 'r'));
    return fen[fen.find(' ') + 1] == 'w' ? white - black : black - white;
}

// A sample file of each position DRAWS times, with results drawn at random from the logistic
// curve at `scale` of its evaluation plus `perRook` centipawns for each rook ahead.
std::string drawn_samples(const Evaluated& e, double scale, int perRook, const std::string& name) {
    constexpr int DRAWS = 16;  // as 16 games played from each position
    std::mt19937_64 random(7);
    std::string samples;
    for (size_t i = 0; i < e.fens.size(); i++) {
        const double win = 1 / (1 + std::exp(-scale * 2 * (e.cp[i] + perRook * rooks_ahead(e.fens[i]))));
        for (int k = 0; k < DRAWS; k++)
            samples += e.fens[i] + "," + std::to_string(e.cp[i]) +
                       (double(random() >> 11) / double(1ULL << 53) < win ? ",2\n" : ",0\n");
    }
    return write_file(name, samples);
}

// Results drawn at random from the logistic curve of the engine's own evaluation, at a known
// scale: the fit finds that scale, and values set off from those that drew the results move
// back towards them. A scale fitted by another error than the one the steps lower is far
// steeper, and then the steps shrink the evaluation or the held-out error stops them at once.
TEST(TuneGradient, ResultsDrawnFromTheEvaluationGiveBackItsScaleAndValues) {
    constexpr double SCALE = 0.003;  // per unit of the engine's evaluation, twice the centipawns
    const std::string file = drawn_samples(evaluate_playouts(), SCALE, 0, "drawn.txt");
    const Lines names = {"BishopPair", "Doubled", "Isolated"};
    const Lines drawn = run_engine({"get BishopPair", "get Doubled", "get Isolated"});
    const Lines out = run_engine({"load " + file, "set BishopPair 38,61", "set Doubled 0,0", "set Isolated 0,0,0,0",
                                  "tune BishopPair Doubled Isolated", "get BishopPair", "get Doubled", "get Isolated"});
    ASSERT_GE(out.size(), 5u);
    const std::string& head = out[1];
    ASSERT_TRUE(starts_with(head, "tune scales ")) << head;
    const std::vector<std::string> scales = split_values(head.substr(12, head.find(' ', 12) - 12) + ",");
    ASSERT_EQ(scales.size(), 4u) << head;
    for (const std::string& s : scales) {
        EXPECT_GT(std::stod(s), SCALE / 1.2) << head;
        EXPECT_LT(std::stod(s), SCALE * 1.2) << head;
    }
    const std::vector<std::string> start = split_values("38,61,0,0,0,0,0,0,");
    std::vector<std::string> truth, fitted;
    for (size_t k = 0; k < names.size(); k++) {
        for (const std::string& v : split_values(drawn[k])) truth.push_back(v);
        for (const std::string& v : split_values(out[out.size() - names.size() + k])) fitted.push_back(v);
    }
    ASSERT_EQ(truth.size(), start.size());
    ASSERT_EQ(fitted.size(), start.size());
    double before = 0, after = 0;
    for (size_t i = 0; i < truth.size(); i++) {
        before += std::abs(std::stod(start[i]) - std::stod(truth[i]));
        after += std::abs(std::stod(fitted[i]) - std::stod(truth[i]));
    }
    EXPECT_LT(after, 0.7 * before) << out[out.size() - 3] << " " << out[out.size() - 2] << " " << out.back();
}

// Results that say a rook is worth 100 cp more than the evaluation says: a fit of the rook's
// piece-square seeds raises them all and reprices the rook in the evaluation (not in the
// search's exchange values); with "keep-worth" the fit keeps the rook's worth where the
// samples use it, and reshapes the table only.
TEST(TuneGradient, KeepWorthHoldsWhatAPieceIsWorth) {
    const Evaluated e = evaluate_playouts();
    const std::string file = drawn_samples(e, 0.003, 100, "rooks.txt");
    Lines evals;
    for (size_t i = 0; i < e.fens.size(); i++)
        if (rooks_ahead(e.fens[i]) != 0) evals.insert(evals.end(), {"position fen " + e.fens[i], "eval"});
    ASSERT_GT(evals.size(), 200u);
    auto repricing = [&](const std::string& tune) {  // mean eval change for the side with more rooks
        const Lines out = run_engine(concat({"load " + file, tune, "logitreg"}, evals));
        double sum = 0;
        size_t n = 0;
        for (size_t i = 0, k = 0; i < e.fens.size(); i++) {
            if (rooks_ahead(e.fens[i]) == 0) continue;
            const std::string& l = out[out.size() - evals.size() / 2 + k++];
            EXPECT_TRUE(starts_with(l, "score cp ")) << l;
            sum += (std::stoi(l.substr(9)) - e.cp[i]) * (rooks_ahead(e.fens[i]) > 0 ? 1 : -1);
            n++;
        }
        return sum / double(n);
    };
    const double kept = repricing("tune 50 holdout 0 keep-worth RookPstSeed"), free = repricing("tune 50 holdout 0 RookPstSeed");
    EXPECT_LT(std::abs(kept), 8) << "free " << free;
    EXPECT_GT(free, 20) << "kept " << kept;
}

TEST(TuneGradient, TheHeldOutShareAndThePenaltyAreWords) {
    struct Case {
        std::string command;
        int heldOut;       // the number of samples held back, or -1 for about half
        size_t penalties;  // penalty runs
        size_t epochs;     // epoch lines of the last run, 0 when the early stop decides
    } cases[] = {
        {"tune 12 holdout 0", 0, 1, 12},
        {"tune 12 holdout 0 penalty 0.5 BishopPair", 0, 1, 12},
        {"tune 12 holdout 50 penalty 0.1", -1, 1, 0},
        {"tune 12 holdout 50", -1, 4, 0},
    };
    for (const Case& c : cases) {
        const Lines out = run_engine({"load " + PLAYOUTS, c.command});
        ASSERT_GE(out.size(), 3u) << c.command;
        const bool named = c.command.find("BishopPair") != std::string::npos;
        EXPECT_EQ(out[1] == LEAVES_OUT, !named) << c.command;
        const std::string& head = out[named ? 1 : 2];
        ASSERT_TRUE(starts_with(head, "tune scales ")) << head;
        if (c.heldOut >= 0) EXPECT_EQ(field_after(head, "held-out"), c.heldOut) << c.command;
        else EXPECT_NEAR(field_after(head, "held-out"), 1500, 100) << c.command;
        const std::vector<PenaltyRun> runs = penalty_runs(out);
        ASSERT_EQ(runs.size(), c.penalties) << c.command;
        if (const size_t at = c.command.find("penalty "); at != std::string::npos) {
            EXPECT_EQ(runs[0].factor, std::stod(c.command.substr(at + 8))) << c.command;
        }
        if (c.epochs > 0) {
            EXPECT_EQ(runs.back().heldOut.size(), c.epochs) << c.command;
            EXPECT_EQ(field_after(runs.back().best, "epoch"), double(c.epochs)) << c.command;
        }
    }
}

TEST(TuneGradient, PieceValueStaysUnlessNamed) {
    const Lines base = values_after({});
    const Lines names = run_engine({"list"});
    for (const std::string command : {"tune 10 holdout 0 penalty 0", "tune 10 holdout 0 penalty 0 PieceValue"}) {
        const Lines fitted = values_after({"load " + PLAYOUTS, command});
        const bool named = command.find("PieceValue") != std::string::npos;
        for (size_t k = 0; k < names.size(); k++) {
            if (names[k] == "PieceValue") {
                EXPECT_EQ(fitted[k] != base[k], named) << command;
            } else if (names[k] == "MobilityKnight") {
                EXPECT_EQ(fitted[k] != base[k], !named) << command;
            }
        }
    }
}

TEST(TuneGradient, NamedParametersAreTheOnlyOnesThatMove) {
    const Lines base = values_after({});
    const Lines fitted = values_after({"load " + PLAYOUTS, "tune 10 holdout 0 penalty 0 BishopPair Doubled"});
    const Lines names = run_engine({"list"});
    for (size_t k = 0; k < names.size(); k++) {
        if (names[k] == "BishopPair" || names[k] == "Doubled") EXPECT_NE(fitted[k], base[k]) << names[k];
        else EXPECT_EQ(fitted[k], base[k]) << names[k];
    }
}

TEST(TuneGradient, UnusableRequestsChangeNothing) {
    const Lines base = values_after({});
    struct Case {
        Lines commands;
        std::string reply;
    } cases[] = {
        {{"tune"}, "info string no samples loaded"},
        {{"load " + PLAYOUTS, "tune 0"}, "info string tune needs a positive number of epochs"},
        {{"load " + PLAYOUTS, "tune -3 BishopPair"}, "info string tune needs a positive number of epochs"},
        {{"load " + PLAYOUTS, "tune 5 BishopPair NoSuch"}, "info string no such parameter: NoSuch"},
        {{"load " + PLAYOUTS, "tune 5 holdout 91"}, "info string tune needs a held-out percentage from 0 to 90"},
        {{"load " + PLAYOUTS, "tune holdout -1"}, "info string tune needs a held-out percentage from 0 to 90"},
        {{"load " + PLAYOUTS, "tune holdout ten"}, "info string tune needs a held-out percentage from 0 to 90"},
        {{"load " + PLAYOUTS, "tune 5 BishopPair holdout"}, "info string tune needs a held-out percentage from 0 to 90"},
        {{"load " + PLAYOUTS, "tune penalty -0.1"}, "info string tune needs a penalty that is a number, 0 or more"},
        {{"load " + PLAYOUTS, "tune penalty 1e999"}, "info string tune needs a penalty that is a number, 0 or more"},
        {{"load " + PLAYOUTS, "tune 5 penalty"}, "info string tune needs a penalty that is a number, 0 or more"},
    };
    for (const Case& c : cases) {
        Lines rest;
        EXPECT_EQ(values_after(c.commands, &rest), base) << c.commands.back();
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back(), c.reply);
        EXPECT_EQ(rest.size(), c.commands.size() == 1 ? 1u : 2u) << c.commands.back();
    }
}

// ---- save and ParamFile ----------------------------------------------------------------

// Values unlike the built-in ones for every parameter, the int32 extremes among them.
Lines odd_values() {
    Lines sets;
    int k = 0;
    for (const std::string& name : run_engine({"list"})) {
        const std::string shown = run_engine({"get " + name})[0];
        const long count = std::count(shown.begin(), shown.end(), ',');
        std::string values;
        for (long i = 0; i < count; i++, k++)
            values += std::to_string(k == 3 ? INT32_MIN : k == 5 ? INT32_MAX : 7 * k - 300) + ",";
        sets.push_back("set " + name + " " + values);
    }
    return sets;
}

TEST(ParamFile, SaveThenParamFileReproducesEveryValue) {
    const std::string path = scratch_path("saved.txt");
    const Lines wanted = values_after(concat(odd_values(), {"save " + path}));
    ASSERT_NE(wanted, values_after({}));
    EXPECT_EQ(read_lines(path).size(), wanted.size());
    Lines replies;
    EXPECT_EQ(values_after({"setoption name ParamFile value " + path}, &replies), wanted);
    EXPECT_TRUE(replies.empty()) << replies[0];
    // The values of the file reach a root set up before it, the table and the pawn caches.
    const Lines setup = {"position fen 4k3/pp3ppp/8/3P4/8/8/PP3PPP/4K3 w - - 0 1", "eval"};
    const Lines fresh = run_engine(concat({"setoption name ParamFile value " + path}, setup));
    const Lines later = run_engine(concat(setup, {"setoption name ParamFile value " + path, "eval"}));
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(later.front(), fresh.front());
    EXPECT_EQ(later.back(), fresh.back());
    // A file of some parameters sets them on top of the built-in values, not of those before.
    const std::string some = write_file("some.txt", "set Distance 5,6\n");
    const Lines names = run_engine({"list"});
    Lines builtIn = values_after({});
    builtIn[size_t(std::find(names.begin(), names.end(), "Distance") - names.begin())] = "5,6,";
    EXPECT_EQ(values_after({"setoption name ParamFile value " + path, "setoption name ParamFile value " + some}), builtIn);
    std::remove(some.c_str());
    // An empty value, in either of its forms, restores the built-in values.
    for (const char* empty : {"setoption name ParamFile value", "setoption name ParamFile value <empty>"})
        EXPECT_EQ(values_after({"setoption name ParamFile value " + path, empty}), values_after({})) << empty;
    const Lines uci = run_engine({"setoption name ParamFile value " + path, "uci"});
    EXPECT_EQ(std::count(uci.begin(), uci.end(), "option name ParamFile type string default " + path), 1);
    std::remove(path.c_str());
}

// A search's lines without what depends on the clock.
Lines without_clock(Lines lines) {
    for (std::string& l : lines)
        for (const std::string word : {" time ", " nps "})
            if (size_t at = l.find(word); at != std::string::npos)
                l.erase(at, l.find(' ', at + word.size()) - at);
    return lines;
}

TEST(ParamFile, GoSearchesWithTheFileValuesAsIfTheyWereBuiltIn) {
    const std::string path = write_file("search.txt", "set PasserBonus 0,0,0,90,120,150,200,250,300,350,400,450\n"
                                                      "set BishopPair 80,90\n");
    const Lines setup = {"position fen 4k3/pp3ppp/8/3P4/8/2B5/PPB2PPP/4K3 w - - 0 1", "go depth 8"};
    const Lines builtIn = without_clock(run_engine(setup));
    const Lines fresh = without_clock(run_engine(concat({"setoption name ParamFile value " + path}, setup)));
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(fresh, builtIn);
    // Set after a search, the file's values are searched with as from a fresh start: nothing
    // the earlier search left (hash entries, histories, pawn scores) holds the old values.
    const Lines later = without_clock(run_engine(concat(setup, {"setoption name ParamFile value " + path, "go depth 8"})));
    ASSERT_EQ(later.size(), builtIn.size() + fresh.size());
    EXPECT_EQ(Lines(later.begin() + long(builtIn.size()), later.end()), fresh);
    // And back to the built-in values the same way.
    const Lines back = without_clock(run_engine(
        {"setoption name ParamFile value " + path, setup[0], setup[1], "setoption name ParamFile value", setup[1]}));
    ASSERT_EQ(back.size(), fresh.size() + builtIn.size());
    EXPECT_EQ(Lines(back.begin() + long(fresh.size()), back.end()), builtIn);
    std::remove(path.c_str());
}

TEST(ParamFile, ABadFileChangesNothingAndNamesTheLine) {
    const std::string good = scratch_path("good.txt");
    const Lines wanted = values_after(concat(odd_values(), {"save " + good}));
    const std::string lead = "set Distance 1,2\n\nset BishopPair 3,4\n";  // good lines before the bad one
    struct Case {
        std::string text, reply;  // the reply after "info string parameter file <path> "
    } cases[] = {
        {lead + "set NoSuch 1\n", "line 4: no parameter NoSuch: set NoSuch 1"},
        {lead + "set Distance 1\n", "line 4: Distance takes 2 values, not 1: set Distance 1"},
        {lead + "set Distance 1,2,3", "line 4: Distance takes 2 values, not 3: set Distance 1,2,3"},
        {lead + "set Distance 1,x\n", "line 4: value x is not an int32: set Distance 1,x"},
        {lead + "set Distance 1,2x\n", "line 4: value 2x is not an int32: set Distance 1,2x"},
        {lead + "set Distance 1,2147483648\n", "line 4: value 2147483648 is not an int32: set Distance 1,2147483648"},
        {lead + "set Distance 1,2 3\n", "line 4: not a line \"set <name> <values>\": set Distance 1,2 3"},
        {"get Distance\n" + lead, "line 1: not a line \"set <name> <values>\": get Distance"},
        {lead + std::string("set Distance 1,\0\n", 17), "line 4: value ? is not an int32: set Distance 1,?"},
        {lead + "set " + std::string(200, 'A') + " 1\n",
         "line 4: no parameter " + std::string(200, 'A') + ": set " + std::string(56, 'A') + "..."},
    };
    for (const Case& c : cases) {
        const std::string bad = write_file("bad.txt", c.text);
        Lines replies;
        EXPECT_EQ(values_after({"setoption name ParamFile value " + good, "setoption name ParamFile value " + bad},
                               &replies),
                  wanted)
            << c.reply;
        EXPECT_EQ(replies, Lines{"info string parameter file " + bad + " " + c.reply});
        std::remove(bad.c_str());
    }
    for (const std::string& unreadable : {scratch_path("missing.txt"), ::testing::TempDir()}) {
        Lines replies;
        EXPECT_EQ(values_after({"setoption name ParamFile value " + good, "setoption name ParamFile value " + unreadable},
                               &replies),
                  wanted);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(starts_with(replies[0], "info string parameter file " + unreadable + " cannot ")) << replies[0];
    }
    std::remove(good.c_str());
}

// The shipped set is a whole parameter file: it applies without a word and moves the values.
TEST(ParamFile, TheShippedTunedSetApplies) {
    const std::string tuned = TOOLS_DIR "/../params/tuned.txt";
    const Lines out = run_engine({"setoption name ParamFile value " + tuned, "isready", "get MobilityRook"});
    ASSERT_EQ(out.size(), 2u) << out.front();
    EXPECT_EQ(out[0], "readyok");
    EXPECT_NE(out[1], run_engine({"get MobilityRook"}).front());
}

// tools/perturb_params.py: starts for a fit to find its way back from. Every value but those of
// PieceValue and SafetyCurveParam moves by a factor from 0.65 to 1.35 and a step of up to 4
// (or to 0 with --blank), the same for the same seed, and the file is one ParamFile reads.
TEST(ParamFile, PerturbedAndBlankStartsAreParameterFiles) {
    auto perturb = [](const std::string& name, const std::string& words) {
        const std::string path = scratch_path(name);
        const std::string command = "python3 " TOOLS_DIR "/perturb_params.py --engine " QUARVINT_BIN " " + words + " " + path;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    };
    const Lines base = values_after({}), names = run_engine({"list"});
    const std::string a = perturb("a.txt", "--seed 5"), again = perturb("again.txt", "--seed 5"),
                      other = perturb("other.txt", "--seed 6"), blank = perturb("blank.txt", "--blank");
    EXPECT_EQ(read_lines(a), read_lines(again));
    EXPECT_NE(read_lines(a), read_lines(other));
    const Lines moved = values_after({"setoption name ParamFile value " + a});
    const Lines zero = values_after({"setoption name ParamFile value " + blank});
    ASSERT_EQ(moved.size(), names.size());
    size_t values = 0, changed = 0;
    for (size_t k = 0; k < names.size(); k++) {
        if (names[k] == "PieceValue" || names[k] == "SafetyCurveParam") {
            EXPECT_EQ(moved[k], base[k]) << names[k];
            EXPECT_EQ(zero[k], base[k]) << names[k];
            continue;
        }
        const std::vector<std::string> was = split_values(base[k]), now = split_values(moved[k]);
        ASSERT_EQ(now.size(), was.size()) << names[k];
        for (size_t i = 0; i < was.size(); i++) {
            const double v = std::stod(was[i]), w = std::stod(now[i]);
            EXPECT_GE(w, std::min(0.65 * v, 1.35 * v) - 4.5) << names[k] << " " << i;
            EXPECT_LE(w, std::max(0.65 * v, 1.35 * v) + 4.5) << names[k] << " " << i;
            values++;
            changed += w != v;
        }
        std::string zeros;
        for (size_t i = 0; i < was.size(); i++) zeros += "0,";
        EXPECT_EQ(zero[k], zeros) << names[k];
    }
    EXPECT_GT(changed, values * 3 / 4);
    for (const std::string& f : {a, again, other, blank}) std::remove(f.c_str());
}

// ---- parameters as spin options, and the SPSA tool --------------------------------------

// The tool's whole standard output.
std::string tool_output(const std::string& tool, const std::string& args) {
    const std::string command = "python3 " + tool + " " + args;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

Lines split_lines(const std::string& text) {
    Lines lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

Lines run_tool(const std::string& args) { return split_lines(tool_output(TOOLS_DIR "/spsa.py", args)); }

// The plain build's option lines, without its uciok.
Lines plain_options() {
    Lines uci = run_engine({"uci"});
    uci.pop_back();
    return uci;
}

TEST(ParamOptions, EveryValueIsASpinThatSetsTheParameterWithinItsRange) {
    EngineProcess e({}, QUARVINT_PARAM_OPTIONS_BIN);
    e.send("uci");
    const Lines uci = e.read_until("uciok", 5000);
    // The plain build's options first, in their order, then one spin a value.
    const Lines plainUci = plain_options();
    ASSERT_GE(uci.size(), plainUci.size());
    EXPECT_EQ(Lines(uci.begin(), uci.begin() + long(plainUci.size())), plainUci);
    EXPECT_EQ(std::count_if(uci.begin() + long(plainUci.size()), uci.end(),
                            [](auto& l) { return l.find(" type spin ") != l.npos; }),
              494);
    EXPECT_EQ(uci.size(), plainUci.size() + 494 + 1);
    EXPECT_EQ(std::count(uci.begin(), uci.end(), "option name Distance_1 type spin default 9 min -11 max 29"), 1);
    e.send("setoption name Distance_1 value 12");
    e.send("setoption name PasserBonus_11 value 100000");
    e.send("setoption name Distance_2 value 1");
    e.send("get Distance");
    e.send("get PasserBonus");
    e.close_input();
    EXPECT_EQ(e.read_all(), (Lines{"info string no such option: Distance_2", "9,12,",
                                   "-3,7,2,15,18,20,57,61,150,155,264,405,"}));
    // Until an option is set, that build searches as the plain one: the same bench, line for
    // line but for the clock's figures.
    auto bench = [](const std::string& program) {
        EngineProcess b({"bench", "5"}, program);
        b.close_input();
        Lines lines = b.read_all();
        std::erase_if(lines, [](const std::string& l) { return starts_with(l, "time ") || starts_with(l, "nps "); });
        return without_clock(lines);
    };
    const Lines plain = bench(QUARVINT_BIN);
    ASSERT_GE(plain.size(), 3u);
    EXPECT_EQ(bench(QUARVINT_PARAM_OPTIONS_BIN), plain);
    EXPECT_EQ(bench(QUARVINT_NAMED_OPTIONS_BIN), plain);
}

// A build given a names file (tests/data/spsa.txt: Distance, PasserBonus_3, Shield_0 and
// Distance_1 again) offers those values alone, in table order; `uci` lists a value's current
// setting as its default.
TEST(ParamOptions, ANamesFileOffersItsValuesAndUciListsTheirCurrentSettings) {
    const Lines named = {"option name Shield_0 type spin default 21 min 1 max 41",
                         "option name Distance_0 type spin default 9 min -11 max 29",
                         "option name Distance_1 type spin default 9 min -11 max 29",
                         "option name PasserBonus_3 type spin default 15 min -5 max 35"};
    const Lines plain = plain_options();
    const std::string file = write_file("far.txt", "set Distance 9,100\n");
    EngineProcess e({}, QUARVINT_NAMED_OPTIONS_BIN);
    for (const char* command : {"uci", "setoption name Distance_0 value 12", "setoption name PasserBonus_3 value -400",
                                "setoption name Shield_1 value 3", "get Distance", "uci"})
        e.send(command);
    // A parameter file may set a value beyond the option's range: the range takes it in.
    e.send("setoption name ParamFile value " + file);
    e.send("uci");
    e.close_input();
    const Lines out = e.read_all();
    const Lines first = concat(concat(plain, named), {"uciok"});
    ASSERT_EQ(out.size(), 3 * first.size() + 2);
    EXPECT_EQ(Lines(out.begin(), out.begin() + long(first.size())), first);
    EXPECT_EQ(out[first.size()], "info string no such option: Shield_1");
    EXPECT_EQ(out[first.size() + 1], "12,9,");
    Lines second = first, third = first;
    second[plain.size() + 1] = "option name Distance_0 type spin default 12 min -11 max 29";
    second[plain.size() + 3] = "option name PasserBonus_3 type spin default -5 min -5 max 35";
    const auto paramFile = std::find(plain.begin(), plain.end(), "option name ParamFile type string default <empty>");
    ASSERT_NE(paramFile, plain.end());
    third[size_t(paramFile - plain.begin())] = "option name ParamFile type string default " + file;
    third[plain.size() + 2] = "option name Distance_1 type spin default 100 min -11 max 100";
    EXPECT_EQ(Lines(out.begin() + long(first.size()) + 2, out.begin() + long(2 * first.size()) + 2), second);
    EXPECT_EQ(Lines(out.end() - long(first.size()), out.end()), third);
    std::remove(file.c_str());
}

// With no names, the tool reads params/spsa.txt beside its own directory (here a scratch copy
// of the tool with the test's names file): one input a value the build offers, in its order,
// the last line without a line feed, as OpenBench's form takes it.
TEST(ParamOptions, TheToolsInputsWithoutNamesAreThoseOfTheNamesFile) {
    const std::string root = scratch_path("tree");
    ASSERT_EQ(std::system(("mkdir -p " + root + "/tools " + root + "/params && cp " TOOLS_DIR "/spsa.py " + root +
                           "/tools/ && cp " TEST_PARAM_NAMES " " + root + "/params/spsa.txt")
                              .c_str()),
              0);
    const std::string out = tool_output(root + "/tools/spsa.py", "inputs " QUARVINT_NAMED_OPTIONS_BIN);
    EXPECT_EQ(out, "Shield_0, int, 21, 1, 41, 2.0, 0.002\n"
                   "Distance_0, int, 9, -11, 29, 2.0, 0.002\n"
                   "Distance_1, int, 9, -11, 29, 2.0, 0.002\n"
                   "PasserBonus_3, int, 15, -5, 35, 2.0, 0.002");
    // Names the build does not offer are refused, not passed on.
    EXPECT_EQ(std::system(("python3 " + root + "/tools/spsa.py inputs " QUARVINT_NAMED_OPTIONS_BIN " Shield 2>/dev/null").c_str()) == 0,
              false);
    EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

TEST(ParamOptions, TheToolsInputsAndTunedValuesMakeAParameterFile) {
    const Lines inputs = run_tool("inputs " QUARVINT_PARAM_OPTIONS_BIN " Distance PasserBonus_3");
    EXPECT_EQ(inputs, (Lines{"Distance_0, int, 9, -11, 29, 2.0, 0.002", "Distance_1, int, 9, -11, 29, 2.0, 0.002",
                             "PasserBonus_3, int, 15, -5, 35, 2.0, 0.002"}));
    // OpenBench reports fractional values, and may report any subset of the inputs.
    const std::string tuned = write_file("tuned.txt", "Distance_1, 11.6\nPasserBonus_3, -4.2\n\n");
    const Lines file = run_tool("params " QUARVINT_PARAM_OPTIONS_BIN " " + tuned);
    const std::string params = write_file("spsa.txt", "");
    {
        std::ofstream out(params);
        for (const std::string& l : file) out << l << '\n';
    }
    Lines wanted = values_after({});
    const Lines names = run_engine({"list"});
    ASSERT_EQ(file.size(), names.size());
    for (size_t k = 0; k < names.size(); k++)
        if (names[k] == "Distance") wanted[k] = "9,12,";
        else if (names[k] == "PasserBonus") wanted[k] = "-3,7,2,-4,18,20,57,61,150,155,264,270,";
    EXPECT_EQ(values_after({"setoption name ParamFile value " + params}), wanted);
    std::remove(tuned.c_str());
    std::remove(params.c_str());
}

TEST(ParamOptions, ThePlainBuildHasNone) {
    const Lines uci = run_engine({"uci", "setoption name Distance_1 value 12", "get Distance"});
    EXPECT_EQ(std::count_if(uci.begin(), uci.end(), [](auto& l) { return l.find("Distance") != l.npos; }), 1);
    EXPECT_EQ(uci[uci.size() - 2], "info string no such option: Distance_1");
    EXPECT_EQ(uci.back(), "9,9,");
}

}  // namespace
