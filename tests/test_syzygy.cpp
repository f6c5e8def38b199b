// The tablebase prober on copies of small tables (tests/data/syzygy): values of known
// positions, the probing rules, damaged files, and the option and "d" line as a GUI sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "gen.h"
#include "position.h"
#include "syzygy.h"
#include "tbfile.h"

namespace {

const std::string TABLES = DATA_DIR "/syzygy";

Position from_fen(const char* fen) {
    Position p;
    std::string error;
    EXPECT_TRUE(position_read_fen(p, fen, error)) << fen << ": " << error;
    return p;
}

// Every test loads what it needs and leaves nothing loaded behind it.
class Syzygy : public ::testing::Test {
protected:
    void SetUp() override {
        TbLoad load = tb_load(TABLES);
        ASSERT_EQ(load.tables, 11);
        ASSERT_EQ(load.dtzTables, 11);
        ASSERT_EQ(load.largest, 4);
        ASSERT_TRUE(load.problems.empty()) << load.problems[0];
    }
    void TearDown() override { tb_load(""); }
};

struct Known {
    const char* fen;
    int wdl, dtz;
};

// The worked examples of the format's description: each takes another path through the
// index (three leading pieces, the king pair, the diagonal cases, pawns led by either
// colour, a symmetric table), the decoder, the DTZ maps, and the captures-first and
// en-passant rules.
constexpr Known WORKED[] = {
    {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", TB_LOSS, -14},
    {"8/8/8/8/3k4/8/1K5B/5B2 w - - 0 1", TB_WIN, 28},
    {"8/8/8/2b5/8/5k2/6R1/3K4 b - - 0 1", TB_DRAW, 0},
    {"8/7k/8/P7/8/2K5/p7/8 b - - 0 1", TB_WIN, 1},
    {"8/6K1/8/8/2Q5/8/6k1/7r w - - 0 1", TB_WIN, 27},
    {"8/5K2/6q1/8/7k/8/8/6b1 w - - 0 1", TB_DRAW, 0},
    {"8/7k/8/3pP3/8/8/8/5K2 w - d6 0 1", TB_WIN, 1},
    {"8/7k/8/3pP3/8/8/8/5K2 w - - 0 1", TB_DRAW, 0},
};

void expect_values(const Known& k) {
    Position pos = from_fen(k.fen);
    int wdl = 99, dtz = 999;
    ASSERT_TRUE(tb_probe_wdl(pos, wdl)) << k.fen;
    ASSERT_TRUE(tb_probe_dtz(pos, dtz)) << k.fen;
    EXPECT_EQ(wdl, k.wdl) << k.fen;
    EXPECT_EQ(dtz, k.dtz) << k.fen;
}

TEST_F(Syzygy, WorkedExamples) {
    for (const Known& k : WORKED) expect_values(k);
}

// Random positions of the copied tables whose WDL agrees with a reference engine's, and whose
// DTZ is the value of their best root move as the reference finds it (by the half-move clock
// at which its table score gives way; tools/check_syzygy.py), or at most 2 and consistent
// with the moves. Both colours hold the stronger side, either side moves; a few have an
// en-passant right, a few need the one-ply search of a DTZ file that holds the other side.
constexpr Known REFERENCE[] = {
    {"8/2K5/1Q6/8/8/8/8/3k4 w - - 0 1", TB_WIN, 11},
    {"8/8/6K1/5Q2/8/8/8/3k4 w - - 0 1", TB_WIN, 11},
    {"5k2/8/8/8/8/8/6qK/8 w - - 0 1", TB_DRAW, 0},
    {"8/8/8/4rK2/2B5/8/1k6/8 w - - 0 1", TB_DRAW, 0},
    {"8/8/1b1K4/8/7k/8/5R2/8 w - - 0 1", TB_DRAW, 0},
    {"8/6k1/B7/7r/8/2K5/8/8 b - - 0 1", TB_DRAW, 0},
    {"1B6/8/8/8/4B3/1K6/4k3/8 w - - 0 1", TB_WIN, 24},
    {"8/8/8/8/8/1k3b2/6b1/3K4 w - - 0 1", TB_DRAW, 0},
    {"2K5/6k1/2B5/5B2/8/8/8/8 b - - 0 1", TB_DRAW, 0},
    {"8/4b3/8/7k/8/7K/8/b7 b - - 0 1", TB_DRAW, 0},
    {"1k6/8/8/4b3/8/8/5K2/3b4 b - - 0 1", TB_WIN, 26},
    {"8/8/8/K2kpP2/8/8/8/8 w - e6 0 1", TB_DRAW, 0},
    {"3k4/8/4P3/1K6/8/4p3/8/8 w - - 0 1", TB_LOSS, -1},
    {"8/8/8/5Pp1/1K3k2/8/8/8 w - g6 0 1", TB_WIN, 1},
    {"8/8/6K1/8/8/kPp5/8/8 w - - 0 1", TB_LOSS, -1},
    {"8/8/5k2/6pP/8/8/2K5/8 w - g6 0 1", TB_DRAW, 0},
    {"8/3K4/8/8/2k2P2/4p3/8/8 b - - 0 1", TB_WIN, 1},
    {"8/8/6K1/8/8/6k1/1P6/8 w - - 0 1", TB_WIN, 3},
    {"8/8/8/8/1k4p1/8/8/2K5 b - - 0 1", TB_WIN, 1},
    {"8/8/8/8/8/7p/K7/7k b - - 0 1", TB_WIN, 1},
    {"3k4/8/8/2K5/8/3p4/8/2N5 b - - 0 1", TB_WIN, 1},
    {"4k3/3p2KN/8/8/8/8/8/8 w - - 0 1", TB_DRAW, 0},
    {"8/8/1K6/8/8/2k5/5P2/3n4 b - - 0 1", TB_DRAW, 0},
    {"8/8/8/5k2/3n1P2/8/8/1K6 b - - 0 1", TB_DRAW, 0},
    {"8/8/7k/2N5/8/7p/8/5K2 w - - 0 1", TB_DRAW, 0},
    {"8/8/8/3r4/2K3k1/2Q5/8/8 b - - 0 1", TB_LOSS, -42},
    {"8/7K/2R5/3q4/7k/8/8/8 w - - 0 1", TB_LOSS, -24},
    {"8/8/8/3r3k/5K2/8/8/5Q2 b - - 0 1", TB_LOSS, -26},
    {"8/8/8/6R1/8/8/1K1q4/5k2 w - - 0 1", TB_LOSS, -2},
    {"8/6Q1/3K4/8/1k6/8/8/7r b - - 0 1", TB_LOSS, -42},
    {"8/8/8/5K2/B7/Q7/8/4k3 w - - 0 1", TB_WIN, 7},
    {"8/7K/8/Q7/8/4B3/4k3/8 b - - 0 1", TB_LOSS, -8},
    {"8/1q2k3/1b6/8/8/8/8/3K4 b - - 0 1", TB_WIN, 7},
    {"5k2/7p/8/8/8/8/2K5/3Q4 w - - 0 1", TB_WIN, 5},
    {"8/4p3/8/4K3/8/k2Q4/8/8 b - - 0 1", TB_LOSS, -4},
    {"8/1q2K3/8/P7/2k5/8/8/8 w - - 0 1", TB_LOSS, -4},
    {"8/2k5/8/2K5/5P2/8/8/3q4 b - - 0 1", TB_WIN, 3},
    {"6K1/8/8/8/3q4/8/P7/4k3 b - - 0 1", TB_WIN, 3},
};

TEST_F(Syzygy, AgreesWithTheReference) {
    for (const Known& k : REFERENCE) expect_values(k);
}

// The best root move's value is the position's DTZ for the positions whose DTZ the
// reference gave (the others may be a ply apart, as DTZ stored in moves rounds): the
// smallest value of a winning move, the largest distance of a losing one; a draw keeps a
// drawing move.
TEST_F(Syzygy, RootValuesRankTheMoves) {
    for (const Known& k : REFERENCE) {
        if (k.dtz != 0 && std::abs(k.dtz) <= 2) continue;
        Position pos = from_fen(k.fen);
        Move moves[MAX_MOVES];
        int values[MAX_MOVES];
        int n = generate_legal(pos, moves);
        ASSERT_TRUE(tb_root_values(pos, moves, n, values)) << k.fen;
        // Wins first, the nearest first; then draws; then losses, the longest first.
        auto rank = [](int v) { return v > 0 ? v - 1000 : v == 0 ? 0 : 1000 + v; };
        int best = *std::min_element(values, values + n, [&](int a, int b) { return rank(a) < rank(b); });
        EXPECT_EQ(best, k.dtz) << k.fen;
    }
}

// Probes share the mapped files and nothing else.
TEST_F(Syzygy, ThreadsProbeAlike) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&wrong, t] {
            for (int round = 0; round < 20; round++)
                for (const Known& k : REFERENCE) {
                    Position pos;
                    std::string error;
                    position_read_fen(pos, k.fen, error);
                    int wdl, dtz;
                    wrong[t] += !tb_probe_wdl(pos, wdl) || !tb_probe_dtz(pos, dtz) || wdl != k.wdl || dtz != k.dtz;
                }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(Syzygy, MissingTableIsReportedNotGuessed) {
    // Rxb5 leads to KRvK, whose files are not among the copies.
    Position pos = from_fen("8/8/8/1b6/8/5k2/1R6/3K4 w - - 0 1");
    int wdl, dtz;
    EXPECT_FALSE(tb_probe_wdl(pos, wdl));
    EXPECT_FALSE(tb_probe_dtz(pos, dtz));
    EXPECT_EQ(tb_describe(pos), "Tablebase: unknown (KRvK.rtbw missing)");
    Move moves[MAX_MOVES];
    int values[MAX_MOVES];
    int n = generate_legal(pos, moves);
    EXPECT_FALSE(tb_root_values(pos, moves, n, values));
}

TEST_F(Syzygy, PositionsTheTablesDoNotCover) {
    int wdl;
    // A castling right, and five pieces.
    EXPECT_FALSE(tb_probe_wdl(from_fen("8/8/8/8/8/2k5/8/R3K2Q w K - 0 1"), wdl));
    EXPECT_FALSE(tb_probe_wdl(from_fen("8/8/8/8/8/2k5/8/RQ2K2Q w - - 0 1"), wdl));
    EXPECT_EQ(tb_describe(from_fen("8/8/8/8/8/2k5/8/RQ2K2Q w - - 0 1")), "");
    // Two kings need no file.
    ASSERT_TRUE(tb_probe_wdl(from_fen("8/8/8/8/8/2k5/8/4K3 w - - 0 1"), wdl));
    EXPECT_EQ(wdl, TB_DRAW);
}


std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A scratch folder of its own, removed with what it holds.
struct Scratch {
    std::string dir;
    std::vector<std::string> files;
    Scratch() {
        std::string pattern = ::testing::TempDir() + "tablesXXXXXX";
        dir = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Scratch() {
        for (const std::string& f : files) unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_bytes(dir + "/" + name, bytes);
        files.push_back(name);
    }
};

TEST_F(Syzygy, PathsWithoutTablesSayWhy) {
    TbLoad load = tb_load("/nonexistent/tables");
    EXPECT_EQ(load.tables, 0);
    EXPECT_EQ(load.largest, 0);
    EXPECT_EQ(load.problems, std::vector<std::string>{"folder /nonexistent/tables not found"});
    EXPECT_EQ(tb_largest(), 0);
    int wdl;
    EXPECT_FALSE(tb_probe_wdl(from_fen(WORKED[0].fen), wdl));
    EXPECT_EQ(tb_describe(from_fen(WORKED[0].fen)), "");

    Scratch empty;
    empty.put("README.txt", {'x'});
    load = tb_load(empty.dir);
    EXPECT_EQ(load.tables, 0);
    EXPECT_EQ(load.problems, std::vector<std::string>{"no tables in " + empty.dir});

    // Both separators, an empty entry, and a folder named twice: each table once.
    load = tb_load(TABLES + ";" + TABLES + "::" + empty.dir);
    EXPECT_EQ(load.tables, 11);
    EXPECT_EQ(load.problems, std::vector<std::string>{"no tables in " + empty.dir});
    expect_values(WORKED[0]);
}

TEST_F(Syzygy, DamagedFilesAreLeftOutWithAReason) {
    Scratch s;
    for (const char* name : {"KBvK.rtbw", "KBvK.rtbz", "KPvK.rtbz", "KQvK.rtbz", "KRvKB.rtbw"})
        s.put(name, file_bytes(TABLES + "/" + name));
    std::vector<uint8_t> bytes = file_bytes(TABLES + "/KQvK.rtbw");
    ASSERT_GT(bytes.size(), 16u);
    s.put("KQvK.rtbw", std::vector<uint8_t>(bytes.begin(), bytes.end() - 16));
    bytes = file_bytes(TABLES + "/KPvK.rtbw");
    bytes[6] ^= 0xFF;  // the first piece of the piece list
    s.put("KPvK.rtbw", bytes);
    bytes = file_bytes(TABLES + "/KRvKB.rtbz");
    bytes[0] ^= 1;
    s.put("KRvKB.rtbz", bytes);

    TbLoad load = tb_load(s.dir);
    EXPECT_EQ(load.tables, 2);
    EXPECT_EQ(load.dtzTables, 1);
    EXPECT_EQ(load.problems, (std::vector<std::string>{s.dir + "/KPvK.rtbw left out: bad piece list",
                                                       s.dir + "/KQvK.rtbw left out: truncated",
                                                       s.dir + "/KRvKB.rtbz left out: wrong magic"}));
    EXPECT_EQ(tb_describe(from_fen(WORKED[0].fen)), "Tablebase: unknown (KQvK.rtbw missing)");
    // KRvKB keeps its WDL file: a win for the rook needs the DTZ file that was left out.
    EXPECT_EQ(tb_describe(from_fen("8/8/2b5/8/1R6/7K/8/7k b - - 0 1")), "Tablebase: loss, DTZ unknown (KRvKB.rtbz missing)");
}


// Kxa2 keeps the win and zeroes the counter, so DTZ is 1 although the promotions lead to
// tables that are not there; the promotions' own values stay unknown.
TEST_F(Syzygy, AZeroingWinNeedsNoOtherZeroingMove) {
    Scratch s;
    for (const char* name : {"KPvKP.rtbw", "KPvKP.rtbz", "KPvK.rtbw", "KPvK.rtbz"})
        s.put(name, file_bytes(TABLES + "/" + name));
    ASSERT_EQ(tb_load(s.dir).tables, 2);
    Position pos = from_fen("8/P7/8/8/8/1K6/p7/7k w - - 0 1");
    int wdl, dtz;
    ASSERT_TRUE(tb_probe_wdl(pos, wdl));
    EXPECT_EQ(wdl, TB_WIN);
    ASSERT_TRUE(tb_probe_dtz(pos, dtz));
    EXPECT_EQ(dtz, 1);
    Move moves[MAX_MOVES];
    int values[MAX_MOVES];
    EXPECT_FALSE(tb_root_values(pos, moves, generate_legal(pos, moves), values));
}

// A file's bytes parsed in place, as a mapping would hand them over.
bool parse(std::vector<uint8_t>& bytes, const std::string& name, bool dtz, TbFile& file, std::string& why) {
    TbMaterial m;
    EXPECT_TRUE(tb_material_from_name(name, m));
    file.bytes = {bytes.data(), bytes.size(), false};
    return tb_file_parse(file, m, dtz, why);
}

// Literals at 300 indices spread over each sub-table; -1 where the decoder refuses.
std::vector<int> sample_entries(const TbFile& file) {
    std::vector<int> out;
    for (int g = 0; g < file.groups; g++)
        for (int side = 0; side < file.sides; side++) {
            const TbSubTable& sub = file.sub[g][side];
            for (uint64_t i = 0; i < 300; i++) {
                int literal;
                out.push_back(tb_entry(sub, sub.size / 300 * i + i, literal) ? literal : -1);
            }
        }
    return out;
}

// Where the first index table starts (or the data, `data`), as offsets in the file.
size_t header_size(const TbFile& file, bool data = false) {
    size_t end = file.bytes.size;
    for (int g = 0; g < file.groups; g++)
        for (int side = 0; side < file.sides; side++) {
            const TbSubTable& s = file.sub[g][side];
            if (!s.single) end = std::min(end, size_t((data ? s.data : s.indexTable) - file.bytes.data));
        }
    return end;
}

struct Damaged {
    std::string name;
    bool dtz;
};
// A pawnless WDL file, a pawn DTZ file with value maps, a WDL file led by the other
// colour's pawns with single-valued sub-tables.
const Damaged DAMAGED[] = {{"KRvKB", false}, {"KPvKP", true}, {"KQvKP", false}, {"KNvKP", true}};

bool in_symbol_table(const TbFile& file, size_t at) {
    for (int g = 0; g < file.groups; g++)
        for (int side = 0; side < file.sides; side++) {
            const TbSubTable& s = file.sub[g][side];
            size_t start = s.single ? 0 : size_t(s.symbols - file.bytes.data);
            if (!s.single && at >= start && at < start + 3 * size_t(s.symbolCount)) return true;
        }
    return false;
}

// Every byte of the headers flipped in turn. Outside the symbol tables the file is refused,
// or it decodes as before wherever it decodes at all (flags that a WDL file ignores, for
// instance). A symbol can be swapped for another that stands for as many entries, which no
// check of the file's shape sees; but most damage there shows in the decoded blocks.
TEST(TbFile, DamagedHeadersAreRefusedOrChangeNothing) {
    for (const Damaged& d : DAMAGED) {
        std::vector<uint8_t> bytes = file_bytes(TABLES + "/" + d.name + (d.dtz ? ".rtbz" : ".rtbw"));
        TbFile file;
        std::string why;
        ASSERT_TRUE(parse(bytes, d.name, d.dtz, file, why)) << d.name << ": " << why;
        const std::vector<int> good = sample_entries(file);
        size_t header = header_size(file), refused = 0, symbolBytes = 0, symbolsRefused = 0;
        for (size_t at = 0; at < header; at++) {
            std::vector<uint8_t> flipped = bytes;
            flipped[at] ^= 0xFF;
            TbFile damaged;
            bool symbol = in_symbol_table(file, at);
            symbolBytes += symbol;
            if (!parse(flipped, d.name, d.dtz, damaged, why)) {
                refused++;
                symbolsRefused += symbol;
                continue;
            }
            if (symbol) continue;
            std::vector<int> seen = sample_entries(damaged);
            for (size_t i = 0; i < good.size() && i < seen.size(); i++)
                if (seen[i] != -1 && seen[i] != good[i]) {
                    ADD_FAILURE() << d.name << ": byte " << at << " flipped changes entry " << i;
                    break;
                }
        }
        EXPECT_GT(refused, header * 9 / 10) << d.name;
        EXPECT_GT(symbolsRefused, symbolBytes * 8 / 10) << d.name;
    }
}

// Cut short anywhere in the headers or near the end: refused. Damaged data: refused at load; damaged later, never read
// outside the file (the sanitizer builds would catch it), and every literal decoded is a
// value the file can hold.
TEST(TbFile, TruncationsAreRefusedAndDamagedDataStaysInBounds) {
    for (const Damaged& d : DAMAGED) {
        std::vector<uint8_t> bytes = file_bytes(TABLES + "/" + d.name + (d.dtz ? ".rtbz" : ".rtbw"));
        TbFile file;
        std::string why;
        ASSERT_TRUE(parse(bytes, d.name, d.dtz, file, why));
        size_t header = header_size(file);
        std::vector<size_t> sizes = {bytes.size() - 64, bytes.size() - 1};
        for (size_t size = 0; size < header + 64 && size < bytes.size(); size++) sizes.push_back(size);
        for (size_t size : sizes) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
            TbFile shorter;
            EXPECT_FALSE(parse(cut, d.name, d.dtz, shorter, why)) << d.name << " cut to " << size;
        }
        size_t data = header_size(file, true);
        std::vector<uint8_t> damaged = bytes;
        for (size_t at = data; at < damaged.size(); at += 7) damaged[at] ^= uint8_t(at * 37);
        TbFile broken;
        EXPECT_FALSE(parse(damaged, d.name, d.dtz, broken, why));
        EXPECT_TRUE(why == "damaged data" || why == "bad padding") << why;
        // The same damage done after the checks at load: the probes still stay in the file.
        ASSERT_TRUE(parse(bytes, d.name, d.dtz, broken, why));
        for (size_t at = data; at < bytes.size(); at += 7) bytes[at] ^= uint8_t(at * 37);
        int refused = 0;
        for (int literal : sample_entries(broken)) {
            EXPECT_LE(literal, d.dtz ? 4095 : 4) << d.name;
            refused += literal < 0;
        }
        EXPECT_GT(refused, 0) << d.name;
    }
}


// The option and the "d" line as a GUI sees them: what loading found, the result under the
// board, the path in "uci"; an empty path unloads the tables and says nothing.
TEST(SyzygyProtocol, SetoptionLoadsAndDShowsTheResult) {
    const std::vector<std::string> board = {
        ". . . . . . . .", ". . . . . . K .", ". . . . . . . .", ". . . . . . . .",
        ". . Q . . . . .", ". . . . . . . .", ". . . . . . k .", ". . . . . . . r",
        "8/6K1/8/8/2Q5/8/6k1/7r w - - 0",
    };
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<std::string> out = run_engine({"setoption name SyzygyPath value " + TABLES,
                                               "position fen 8/6K1/8/8/2Q5/8/6k1/7r w - - 0 1", "d",
                                               "position fen 8/8/8/1b6/8/5k2/1R6/3K4 w - - 0 1", "d",
                                               "position startpos", "d", "setoption name SyzygyPath value <empty>",
                                               "position fen 8/6K1/8/8/2Q5/8/6k1/7r w - - 0 1", "d"});
    std::vector<std::string> expected = {"info string found 11 tablebases (11 with DTZ) of up to 4 pieces"};
    expected = with(with(expected, board), {"Tablebase: win, DTZ 27"});
    ASSERT_GE(out.size(), 21u);
    // The second board: a capture leads to a table that is not there.
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 11), expected);
    EXPECT_EQ(out[20], "Tablebase: unknown (KRvK.rtbw missing)");
    // The start position (castling rights, 32 pieces) has no line; nor has any after the unload.
    std::vector<std::string> rest(out.begin() + 21, out.end());
    EXPECT_EQ(rest.size(), 9u + 9u);
    for (const std::string& line : rest) EXPECT_EQ(line.find("Tablebase"), std::string::npos) << line;
}

TEST(SyzygyProtocol, UciShowsThePathAndBadPathsSayWhy) {
    std::vector<std::string> out = run_engine({"setoption name SyzygyPath value " + TABLES, "uci",
                                               "setoption name SyzygyPath value /nonexistent/a;" + TABLES + "/../syzygy",
                                               "setoption name SyzygyPath value /nonexistent/b", "uci"});
    auto count = [&](const std::string& line) { return std::count(out.begin(), out.end(), line); };
    EXPECT_EQ(count("option name SyzygyPath type string default " + TABLES), 1);
    // The last load found nothing: the tables loaded before are gone too.
    EXPECT_EQ(count("option name SyzygyPath type string default <empty>"), 1);
    std::vector<std::string> info;
    std::copy_if(out.begin(), out.end(), std::back_inserter(info),
                 [](const std::string& l) { return l.rfind("info string", 0) == 0; });
    EXPECT_EQ(info, (std::vector<std::string>{"info string found 11 tablebases (11 with DTZ) of up to 4 pieces",
                                              "info string found 11 tablebases (11 with DTZ) of up to 4 pieces",
                                              "info string folder /nonexistent/a not found",
                                              "info string no tablebases found",
                                              "info string folder /nonexistent/b not found"}));
    EXPECT_EQ(out.back(), "uciok");
}

}  // namespace
