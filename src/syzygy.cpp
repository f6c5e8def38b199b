// The tables found on a path and the probing rules: captures first, en passant, DTZ through a
// one-ply search when the file holds the other side to move, and the values of root moves.
#include "syzygy.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <map>
#include "gen.h"
#include "tbfile.h"

namespace {

struct Table {
    TbMaterial material;  // colour 0: the side the name gives first
    std::string name;
    bool symmetric;
    bool hasDtz;
    TbFile wdl, dtz;
};

// Each table under the material key of both colour assignments; `swapped` when real white
// holds the table's colour 1.
struct Slot {
    uint64_t key;
    const Table* table;
    bool swapped;
};

constexpr int SLOT_BITS = 13;
std::deque<Table> tables;
Slot slots[1 << SLOT_BITS];
int largest = 0;
std::string loaded_path;

// Piece counts of the two colours (white first), four bits each.
uint64_t material_key(const uint8_t (*count)[NB_PIECE], int first) {
    uint64_t key = 0;
    for (int c = 0; c < 2; c++)
        for (int t = 0; t < NB_PIECE; t++) key |= uint64_t(count[c ^ first][t]) << (4 * (NB_PIECE * c + t));
    return key;
}

uint64_t position_key(const Position& pos) {
    uint64_t key = 0;
    for (int c = 0; c < 2; c++)
        for (int t = 0; t < NB_PIECE; t++) key |= uint64_t(popcount(pieces(pos, c, t))) << (4 * (NB_PIECE * c + t));
    return key;
}

TbMaterial material_of_key(uint64_t key) {
    TbMaterial m;
    for (int c = 0; c < 2; c++)
        for (int t = 0; t < NB_PIECE; t++) m.count[c][t] = uint8_t(key >> (4 * (NB_PIECE * c + t)) & 15);
    return m;
}

size_t slot_of(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS)); }

const Slot* find_slot(uint64_t key) {
    for (size_t i = slot_of(key);; i = (i + 1) & ((1 << SLOT_BITS) - 1)) {
        if (slots[i].key == key) return &slots[i];
        if (slots[i].key == 0) return nullptr;
    }
}

bool add_slot(uint64_t key, const Table* table, bool swapped) {
    size_t i = slot_of(key);
    for (int tries = 0; slots[i].key != 0; tries++) {
        if (slots[i].key == key) return true;  // a symmetric table's second assignment
        if (tries > (1 << SLOT_BITS) / 2) return false;
        i = (i + 1) & ((1 << SLOT_BITS) - 1);
    }
    slots[i] = {key, table, swapped};
    return true;
}

void unload() {
    for (Table& t : tables) {
        tb_bytes_close(t.wdl.bytes);
        tb_bytes_close(t.dtz.bytes);
    }
    tables.clear();
    std::fill(std::begin(slots), std::end(slots), Slot{});
    largest = 0;
    loaded_path.clear();
}

// What a probe found missing: the material whose table (or DTZ file) it lacked.
struct Probe {
    uint64_t missing = 0;
    bool missingDtz = false;
};

// A table found for the position, with the colour step that puts it in table colours.
struct Lookup {
    const Table* table;
    bool swap;
    int side;  // the table colour to move
    Bitboard byCode[16];
};

bool look_up(const Position& pos, Lookup& l, Probe& probe) {
    uint64_t key = position_key(pos);
    const Slot* slot = find_slot(key);
    if (!slot) {
        probe.missing = key;
        return false;
    }
    // Piece codes' low bits by engine type (knight .. king, pawn).
    constexpr int CODE[NB_PIECE] = {2, 3, 4, 5, 6, 1};
    l.table = slot->table;
    l.swap = l.table->symmetric ? pos.sideToMove == BLACK : slot->swapped;
    l.side = pos.sideToMove ^ int(l.swap);
    std::fill(std::begin(l.byCode), std::end(l.byCode), Bitboard(0));
    for (int c = 0; c < 2; c++)
        for (int t = 0; t < NB_PIECE; t++) {
            Bitboard b = pieces(pos, c, t);
            l.byCode[8 * (c ^ int(l.swap)) + CODE[t]] = l.swap ? __builtin_bswap64(b) : b;
        }
    return true;
}

bool stored_wdl(const Position& pos, int& wdl, Probe& probe) {
    Lookup l;
    if (!look_up(pos, l, probe)) return false;
    const TbSubTable& sub = tb_subtable(l.table->wdl, l.side, l.byCode);
    int literal;
    uint64_t index = tb_index(sub, l.byCode);
    if (index == UINT64_MAX || !tb_entry(sub, index, literal)) return false;
    wdl = literal - 2;
    return true;
}

// The stored DTZ of a position with this WDL value; `otherSide` when the file holds only the
// other side to move.
bool stored_dtz(const Position& pos, int wdl, int& dtz, bool& otherSide, Probe& probe) {
    Lookup l;
    if (!look_up(pos, l, probe)) return false;
    if (!l.table->hasDtz) {
        probe.missing = position_key(pos);
        probe.missingDtz = true;
        return false;
    }
    const TbSubTable& sub = tb_subtable(l.table->dtz, 0, l.byCode);
    otherSide = !l.table->symmetric && (sub.flags & 1) != l.side;
    if (otherSide) return true;
    int literal;
    uint64_t index = tb_index(sub, l.byCode);
    return index != UINT64_MAX && tb_entry(sub, index, literal) && tb_dtz_value(sub, literal, wdl, dtz);
}

bool is_capture(const Position& pos, Move m) {
    return pos.board[move_to(m)] != NB_PIECE || (pos.board[move_from(m)] == PAWN && move_to(m) == pos.epSquare);
}
bool is_zeroing(const Position& pos, Move m) { return pos.board[move_from(m)] == PAWN || is_capture(pos, m); }

// WDL with the captures searched first, within the window (alpha, beta): a value at or
// below alpha is an upper bound, one at or above beta a lower bound.
bool wdl_search(const Position& pos, int alpha, int beta, int& out, Probe& probe) {
    if (popcount(occupancy(pos)) == 2) {
        out = TB_DRAW;
        return true;
    }
    Move moves[MAX_MOVES];
    int n = generate_legal(pos, moves);
    if (n == 0) {
        out = pos.checkers ? TB_LOSS : TB_DRAW;
        return true;
    }
    int best = TB_LOSS - 1;
    bool quiet = false;
    for (int i = 0; i < n; i++) {
        if (!is_capture(pos, moves[i])) {
            quiet = true;
            continue;
        }
        Position after;
        position_play(after, pos, moves[i]);
        int v;
        if (!wdl_search(after, -beta, -alpha, v, probe)) return false;
        v = -v;
        if (v > best) {
            best = v;
            if (v >= beta) {
                out = v;
                return true;
            }
            alpha = std::max(alpha, v);
        }
    }
    if (!quiet) {
        out = best;
        return true;
    }
    int stored;
    if (!stored_wdl(pos, stored, probe)) return false;
    out = std::max(stored, best);
    return true;
}

bool wdl_of(const Position& pos, int& wdl, Probe& probe) { return wdl_search(pos, TB_LOSS, TB_WIN, wdl, probe); }

bool checkmated(const Position& pos) { return pos.checkers && count_legal(pos) == 0; }

bool dtz_of(const Position& pos, int& dtz, Probe& probe);

// The one-ply search over the moves that do not zero the counter, for a position whose file
// holds the other side to move.
bool dtz_by_search(const Position& pos, const Move* moves, int n, int wdl, int& dtz, Probe& probe) {
    int best = wdl > 0 ? INT32_MAX : wdl == TB_LOSS ? -1 : -101;
    for (int i = 0; i < n; i++) {
        if (is_zeroing(pos, moves[i])) continue;
        Position after;
        position_play(after, pos, moves[i]);
        int d;
        if (!dtz_of(after, d, probe)) return false;
        d = -d;
        if (wdl > 0) {
            if (d == 1 && checkmated(after)) {
                dtz = 1;
                return true;
            }
            if (d > 0) best = std::min(best, d);
        } else {
            best = std::min(best, d - 1);
        }
    }
    if (best == INT32_MAX) return false;  // a win without a winning move: the data is wrong
    dtz = wdl > 0 ? best + 1 : best;
    return true;
}

bool dtz_with_wdl(const Position& pos, int wdl, int& dtz, Probe& probe) {
    if (wdl == TB_DRAW) {
        dtz = 0;
        return true;
    }
    Move moves[MAX_MOVES];
    int n = generate_legal(pos, moves);
    // A zeroing move that keeps the win settles it, even when another one leads to a table
    // that is missing.
    bool allZeroing = true, unknown = false;
    for (int i = 0; i < n; i++) {
        if (!is_zeroing(pos, moves[i])) {
            allZeroing = false;
            continue;
        }
        if (wdl < 0) continue;
        Position after;
        position_play(after, pos, moves[i]);
        int v;
        if (!wdl_of(after, v, probe)) {
            unknown = true;
            continue;
        }
        if (-v == wdl) {
            dtz = wdl == TB_WIN ? 1 : 101;
            return true;
        }
    }
    if (unknown) return false;
    if (wdl < 0) {
        bool epBest = false;
        if (!allZeroing && pos.epSquare != NO_SQUARE) {
            Position without = pos;
            without.epSquare = NO_SQUARE;
            int v;
            if (!wdl_of(without, v, probe)) return false;
            epBest = v != wdl;
        }
        if (allZeroing || epBest) {
            dtz = wdl == TB_LOSS ? -1 : -101;
            return true;
        }
    }
    bool otherSide = false;
    if (!stored_dtz(pos, wdl, dtz, otherSide, probe)) return false;
    return !otherSide || dtz_by_search(pos, moves, n, wdl, dtz, probe);
}

bool dtz_of(const Position& pos, int& dtz, Probe& probe) {
    int wdl;
    return wdl_of(pos, wdl, probe) && dtz_with_wdl(pos, wdl, dtz, probe);
}

bool probeable(const Position& pos) {
    return largest > 0 && !pos.castlingRooks && popcount(occupancy(pos)) <= largest;
}

// Root move values from the WDL after a zeroing move, the DTZ after another move.
bool root_value(const Position& pos, Move m, int& value, Probe& probe) {
    constexpr int ZEROING[5] = {-1, -101, 0, 101, 1};  // by the mover's WDL + 2
    Position after;
    position_play(after, pos, m);
    int v;
    if (is_zeroing(pos, m)) {
        if (!wdl_of(after, v, probe)) return false;
        value = ZEROING[2 - v];
        return true;
    }
    if (checkmated(after)) {
        value = 1;
        return true;
    }
    if (!dtz_of(after, v, probe)) return false;
    int d = -v;
    value = d > 0 ? d + 1 : d < 0 ? d - 1 : 0;
    return true;
}

// Every table file in one folder, by name without suffix, the first folder's file kept.
void scan_folder(const std::string& folder, std::map<std::string, std::string> (&files)[2], TbLoad& load) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        struct stat st;
        load.problems.push_back("folder " + folder + (stat(folder.c_str(), &st) == 0 ? " cannot be read" : " not found"));
        return;
    }
    int found = 0;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        constexpr const char* SUFFIX[2] = {".rtbw", ".rtbz"};
        for (int k = 0; k < 2; k++) {
            if (name.size() <= 5 || name.compare(name.size() - 5, 5, SUFFIX[k]) != 0) continue;
            std::string stem = name.substr(0, name.size() - 5);
            TbMaterial m;
            if (!tb_material_from_name(stem, m)) {
                load.problems.push_back(folder + "/" + name + " left out: not a table name");
                continue;
            }
            found++;
            files[k].emplace(stem, folder + "/" + name);
        }
    }
    closedir(dir);
    if (found == 0) load.problems.push_back("no tables in " + folder);
}

bool open_file(TbFile& file, const std::string& path, const TbMaterial& m, bool dtz, TbLoad& load) {
    std::string why;
    if (tb_bytes_open(path, file.bytes, why) && tb_file_parse(file, m, dtz, why)) return true;
    tb_bytes_close(file.bytes);
    load.problems.push_back(path + " left out: " + why);
    return false;
}

}  // namespace

TbLoad tb_load(const std::string& path) {
    unload();
    TbLoad load{};
    if (path.empty()) return load;
    std::map<std::string, std::string> files[2];  // WDL, DTZ
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find_first_of(":;", at);
        if (end == std::string::npos) end = path.size();
        if (end > at) scan_folder(path.substr(at, end - at), files, load);
        at = end + 1;
    }
    for (const auto& [name, file] : files[0]) {
        Table& t = tables.emplace_back();
        tb_material_from_name(name, t.material);
        t.name = name;
        t.symmetric = material_key(t.material.count, 0) == material_key(t.material.count, 1);
        if (!open_file(t.wdl, file, t.material, false, load)) {
            tables.pop_back();
            continue;
        }
        auto dtz = files[1].find(name);
        t.hasDtz = dtz != files[1].end() && open_file(t.dtz, dtz->second, t.material, true, load);
        if (!add_slot(material_key(t.material.count, 0), &t, false) ||
            !add_slot(material_key(t.material.count, 1), &t, true)) {
            load.problems.push_back("too many tables: " + name + " and the rest left out");
            tb_bytes_close(t.wdl.bytes);
            tb_bytes_close(t.dtz.bytes);
            tables.pop_back();
            break;
        }
        load.tables++;
        load.dtzTables += t.hasDtz;
        largest = std::max(largest, tb_piece_count(t.material));
    }
    for (const auto& [name, file] : files[1])
        if (!files[0].count(name)) load.problems.push_back(file + " left out: no WDL file " + name + ".rtbw");
    load.largest = largest;
    if (largest > 0) loaded_path = path;
    return load;
}

int tb_largest() { return largest; }

bool tb_probe_wdl(const Position& pos, int& wdl) {
    Probe probe;
    return probeable(pos) && wdl_of(pos, wdl, probe);
}

bool tb_probe_dtz(const Position& pos, int& dtz) {
    Probe probe;
    return probeable(pos) && dtz_of(pos, dtz, probe);
}

bool tb_root_values(const Position& pos, const Move* moves, int count, int* values) {
    if (!probeable(pos)) return false;
    Probe probe;
    for (int i = 0; i < count; i++)
        if (!root_value(pos, moves[i], values[i], probe)) return false;
    return true;
}

std::string tb_describe(const Position& pos) {
    if (!probeable(pos)) return "";
    constexpr const char* NAMES[5] = {"loss", "blessed loss", "draw", "cursed win", "win"};
    auto missing = [](const Probe& p) {
        if (!p.missing) return std::string(" (damaged table)");
        return " (" + tb_material_name(material_of_key(p.missing)) + (p.missingDtz ? ".rtbz" : ".rtbw") + " missing)";
    };
    Probe probe;
    int wdl, dtz;
    if (!wdl_of(pos, wdl, probe)) return "Tablebase: unknown" + missing(probe);
    std::string line = std::string("Tablebase: ") + NAMES[wdl + 2];
    if (!dtz_with_wdl(pos, wdl, dtz, probe)) return line + ", DTZ unknown" + missing(probe);
    return line + ", DTZ " + std::to_string(dtz);
}

const std::string& tb_path() { return loaded_path; }
