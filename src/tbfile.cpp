// Tablebase files: names, bytes, headers, indices and the decoding of stored entries.
#include "tbfile.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <cstdio>
#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Piece letters in the order the names list them, and the engine's type of each.
constexpr char NAME_LETTERS[] = "KQRBNP";
// Runs parallel to NAME_LETTERS: side_text and tb_material_from_name use one index for both, so
// the two lists must keep the same order.
constexpr int NAME_TYPES[] = {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
// The engine's type of each piece code's low three bits (1 pawn .. 6 king).
constexpr int CODE_TYPES[8] = {-1, PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING, -1};

using Binomials = std::array<std::array<uint64_t, 8>, 65>;
// BINOMIAL[n][k] counts the ways to choose k of n squares, built by Pascal's rule. Entries with k
// above n come out as 0, which the index sums rely on when a piece stands on one of the lowest
// squares.
constexpr Binomials BINOMIAL = [] {
    Binomials c{};
    for (int n = 0; n <= 64; n++)
        for (int k = 0; k < 8; k++) c[n][k] = k == 0 ? 1 : n == 0 ? 0 : c[n - 1][k - 1] + c[n - 1][k];
    return c;
}();

// Files e to h fold onto d to a, so file 6 gives 1.
constexpr int fold(int file) { return file < 4 ? file : 7 - file; }
// Numbers the pawn squares by folded file, then rank: a2 (square 8) is 0, a7 is 5, b2 is 6 and d7
// is 23. It holds for ranks 2 to 7; a square on the first rank would give a number that belongs to
// another file, or -1.
constexpr int flap(int s) { return 6 * fold(s & 7) + (s >> 3) - 1; }
// Orders the 48 pawn squares from the centre files outward and from high ranks to low: e7 is 0, d7
// is 1, h2 is 46 and a2 is 47. A square's number is therefore also the count of squares that come
// before it.
constexpr int twist(int s) { return 12 * (3 - fold(s & 7)) + 2 * (6 - (s >> 3)) + ((s & 7) <= 3 ? 1 : 0); }
// The inverse of flap for the files a to d: 0 gives square 8 (a2), 23 gives square 51 (d7).
constexpr int flap_square(int j) { return 8 * (j % 6 + 1) + j / 6; }

// Leading pawns: for t + 1 of them, the sub-indices before each first pawn's flap, and the
// count of each pawn-file group.
struct PawnTables {
    // Both tables take the number of leading pawns less one as first index; `before` then takes
    // the flap number, `count` the folded file.
    uint64_t before[6][24];
    uint64_t count[6][4];
};
constexpr PawnTables PAWN_TABLES = [] {
    PawnTables p{};
    for (int t = 0; t < 6; t++)
        for (int g = 0; g < 4; g++) {
            // The sum starts again for each file, since each file group has a sub-table of its own
            // with indices from 0.
            uint64_t sum = 0;
            for (int j = 6 * g; j < 6 * g + 6; j++) {
                p.before[t][j] = sum;
                // With the first pawn on this square, the other t pawns stand on squares of lower
                // twist. For two pawns (t = 1) and the first on a2 that is 47 ways; the whole
                // a-file adds 47 + 45 + 43 + 41 + 39 + 37 = 252.
                sum += BINOMIAL[twist(flap_square(j))][t];
            }
            p.count[t][g] = sum;
        }
    return p;
}();

constexpr bool on_diagonal(int s) { return (s & 7) == (s >> 3); }
constexpr bool below_diagonal(int s) { return (s & 7) > (s >> 3); }
// Swaps file and rank, the mirror image across the diagonal a1-h8.
constexpr int reflect(int s) { return 8 * (s & 7) + (s >> 3); }

// The triangle a1-d1-d4 (off the diagonal first), the squares below the diagonal, and the
// legal king pairs with the first king in the triangle.
struct PawnlessTables {
    // In all three tables -1 marks a square or pair that has no number.
    int triangle[64];
    int below[64];
    int kingPair[10][64];
};
constexpr PawnlessTables PAWNLESS_TABLES = [] {
    PawnlessTables t{};
    // The six squares off the diagonal must come first: pawnless_lead multiplies their numbers 0
    // to 5 directly, and the loops below split the king pairs at 6.
    constexpr int TRIANGLE[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
    for (int s = 0; s < 64; s++) t.triangle[s] = t.below[s] = -1;
    for (int i = 0; i < 10; i++) t.triangle[TRIANGLE[i]] = i;
    int n = 0;
    // Numbers the 28 squares below the diagonal rank by rank: b1 is 0, h1 is 6, c2 is 7.
    for (int r = 0; r < 8; r++)
        for (int f = r + 1; f < 8; f++) t.below[8 * r + f] = n++;
    for (auto& row : t.kingPair)
        for (int& v : row) v = -1;
    // False for touching squares and for the same square, so neither gets a king pair number.
    auto apart = [](int a, int b) {
        int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
        return df * df > 1 || dr * dr > 1;
    };
    n = 0;
    // The running number n goes on through the three passes, so their order is part of the file
    // format. With the first king off the diagonal the second may stand anywhere apart from it;
    // with the first on the diagonal, a second king above it has no number, because tb_index
    // reflects such a position first. The passes give 462 numbers together, the group size
    // set_layout uses.
    for (int i = 0; i < 6; i++)
        for (int s = 0; s < 64; s++)
            if (apart(TRIANGLE[i], s)) t.kingPair[i][s] = n++;
    for (int i = 6; i < 10; i++)
        for (int s = 0; s < 64; s++)
            if (below_diagonal(s) && apart(TRIANGLE[i], s)) t.kingPair[i][s] = n++;
    for (int i = 6; i < 10; i++)
        for (int s = 0; s < 64; s++)
            if (on_diagonal(s) && apart(TRIANGLE[i], s)) t.kingPair[i][s] = n++;
    return t;
}();

// Assembled byte by byte, lowest first, so the address needs no alignment. The top byte is widened
// before its shift, which would otherwise reach the sign bit of an int.
uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// 64 bits of the stream from this byte on, most significant first; bytes past the end are 0.
uint64_t read_be64(const uint8_t* p, const uint8_t* end) {
    uint64_t x = 0;
    if (end - p >= 8) {
        std::memcpy(&x, p, 8);
        return __builtin_bswap64(x);
    }
    // Near the end of the data each byte is tested on its own. When p already lies past the end
    // the difference is negative and the result is 0.
    for (ptrdiff_t i = 0; i < 8; i++) x = x << 8 | (i < end - p ? p[i] : 0);
    return x;
}

// The symbol whose code starts `bits` into a block; advances past the code.
bool next_symbol(const TbSubTable& s, const uint8_t* block, uint64_t& bits, uint32_t& symbol) {
    // Shifting out the used bits of the first byte leaves at least 57 valid ones, enough for the
    // longest code read_pairs admits (56).
    uint64_t x = read_be64(block + (bits >> 3), s.end) << (bits & 7);
    // The bases are aligned to the top of the word and fall as the length grows, so the first
    // length whose base is not above x is the code's length. The base of maxLength is 0, which
    // ends the loop.
    int l = s.minLength;
    while (x < s.base[l]) l++;
    // The top l bits of the difference say how many codes of this length come before this one;
    // symbols of one length are numbered in a row from offset[l].
    symbol = s.offset[l] + uint32_t((x - s.base[l]) >> (64 - l));
    bits += uint64_t(l);
    return symbol < s.symbolCount;
}

// Three bytes hold two 12-bit numbers. A right half of 0xFFF marks a literal whose value is the
// left half; otherwise both halves are the numbers of the symbols it expands to. The bytes 02 F0
// FF are the literal 2.
bool is_literal(const uint8_t* symbol) { return (symbol[1] >> 4 | symbol[2] << 4) == 0xFFF; }
int symbol_left(const uint8_t* symbol) { return symbol[0] | (symbol[1] & 15) << 8; }
int symbol_right(const uint8_t* symbol) { return symbol[1] >> 4 | symbol[2] << 4; }

// A bounded reader of the header bytes: every read past the end marks it failed.
struct Reader {
    const uint8_t* data;
    size_t size, at;
    bool failed = false;
    bool has(size_t n) {
        // The subtraction wraps when `at` is past the size, and the second test catches that case.
        // A failure sticks: later reads return 0, so a caller may read several fields and test
        // once.
        if (size - at < n || at > size) failed = true;
        return !failed;
    }
    uint8_t u8() { return has(1) ? data[at++] : 0; }
    uint16_t u16() {
        if (!has(2)) return 0;
        at += 2;
        return read_u16(data + at - 2);
    }
    uint32_t u32() {
        if (!has(4)) return 0;
        at += 4;
        return read_u32(data + at - 4);
    }
    // Padding up to a multiple of `unit`: zero bytes.
    bool pad(size_t unit) {
        // Counted from the start of the file. A byte other than zero returns false without setting
        // `failed`, so callers must look at the result.
        while (!failed && at % unit)
            if (u8() != 0) return false;
        return !failed;
    }
};

int material_colour_pieces(const TbMaterial& m, int c) {
    int n = 0;
    for (int t = 0; t < NB_PIECE; t++) n += m.count[c][t];
    return n;
}

std::string side_text(const TbMaterial& m, int c) {
    // Builds one side's letters in name order, such as "KRP" for king, rook and pawn.
    std::string s;
    for (int i = 0; i < 6; i++) s.append(m.count[c][NAME_TYPES[i]], NAME_LETTERS[i]);
    return s;
}

// Strength order of two material strings: more pieces first, then the earlier letter.
bool stronger_or_equal(const std::string& a, const std::string& b) {
    // Size decides before letters, so KRP comes before KQ, and KQ before KR. Equal strings count
    // as in order, which symmetric names need.
    if (a.size() != b.size()) return a.size() > b.size();
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return std::strchr(NAME_LETTERS, a[i]) < std::strchr(NAME_LETTERS, b[i]);
    return true;
}

// The piece list and order fields of one sub-table of pawn-file group `pawnFile`, checked
// against the material; fills the groups, their multipliers and the size.
bool set_layout(TbSubTable& s, const TbMaterial& m, const uint8_t* list, int shift, int order, int order2,
                int leadCode, int pawnFile) {
    int n = tb_piece_count(m);
    s.pieces = uint8_t(n);
    uint8_t seen[16] = {};
    for (int i = 0; i < n; i++) {
        // One list byte serves both sides to move: the low four bits are the code for side 0, the
        // high four for side 1.
        int code = list[i] >> shift & 15;
        int type = CODE_TYPES[code & 7];
        // As n pieces are read and no code may exceed its count in the material, passing this for
        // all of them means the list matches the material exactly.
        if (type < 0 || ++seen[code] > m.count[code >> 3][type]) return false;
        // Equal codes stand together.
        if (i > 0 && code != s.codes[i - 1] && seen[code] > 1) return false;
        s.codes[i] = uint8_t(code);
    }
    // The number of piece kinds present exactly once, the two kings among them: 3 for KQvK, 2 for
    // KNNvK.
    int uniques = 0;
    for (int c = 0; c < 2; c++)
        for (int t = 0; t < NB_PIECE; t++) uniques += m.count[c][t] == 1;
    uint64_t counts[TB_PIECES_MAX];
    int groups = 0, i = 0;
    // Closes a group of `length` pieces with `count` placements and moves i past them.
    auto group = [&](int length, uint64_t count) {
        s.groupLength[groups] = uint8_t(length);
        counts[groups++] = count;
        i += length;
    };
    s.leadPawns = s.otherPawns = 0;
    s.kingPair = false;
    if (leadCode) {
        // Flipping bit 3 of a code gives the same piece of the other colour.
        int other = leadCode ^ 8;
        int k1 = m.count[leadCode >> 3][PAWN], k2 = m.count[other >> 3][PAWN];
        // The list must begin with the leading pawns, followed by the other side's, because
        // tb_index takes them by position.
        for (int j = 0; j < k1 + k2; j++)
            if (s.codes[j] != (j < k1 ? leadCode : other)) return false;
        s.leadPawns = uint8_t(k1);
        s.otherPawns = uint8_t(k2);
        group(k1, PAWN_TABLES.count[k1 - 1][pawnFile]);
        // The other pawns have the 48 pawn squares less those of the leading pawns: 47 placements
        // for one pawn against one.
        if (k2) group(k2, BINOMIAL[48 - k1][k2]);
    } else if (uniques >= 3) {
        for (int j = 0; j < 3; j++)
            if (seen[s.codes[j]] != 1) return false;
        // The sum of the four cases in pawnless_lead: 6 * 3906 + 4 * 1736 + 4 * 196 + 4 * 42 =
        // 31332.
        group(3, 31332);
    } else {
        // The first code is a king (6 or 14), and the sum then makes the second the other king.
        // The sum alone would also accept pairs such as 9 and 11.
        if (s.codes[0] + s.codes[1] != 6 + 14 || (s.codes[0] & 7) != 6) return false;
        s.kingPair = true;
        group(2, 462);
    }
    while (i < n) {
        int t = 1;
        while (i + t < n && s.codes[i + t] == s.codes[i]) t++;
        // Like pieces are interchangeable, so a group counts as a choice among the squares the
        // earlier pieces leave: two knights after the kings have C(62, 2) = 1891 placements.
        group(t, BINOMIAL[64 - i][t]);
    }
    s.groups = uint8_t(groups);
    bool second = s.otherPawns > 0;
    // Without a second pawn group the field must read 15, the value tb_file_parse supplies when
    // the file holds no such byte.
    if (order >= groups || (second ? order2 >= groups || order2 == order : order2 != 15)) return false;
    // Significance positions from least to most: the leading group at `order`, the second
    // pawn group at `order2`, the other groups in list order in the places left.
    int groupAt[TB_PIECES_MAX], next = second ? 2 : 1;
    // With three groups, no second pawn group and order 1, the places from least to most hold the
    // groups 1, 0, 2.
    for (int p = 0; p < groups; p++) groupAt[p] = p == order ? 0 : second && p == order2 ? 1 : next++;
    uint64_t f = 1;
    // A mixed-radix number: each factor is the product of the counts in the less significant
    // places, and the product of all is the size. KNNvK with order 0 has the factors 1 and 462 and
    // the size 462 * 1891 = 873642.
    for (int p = 0; p < groups; p++) {
        s.factor[groupAt[p]] = f;
        f *= counts[groupAt[p]];
    }
    s.size = f;
    return true;
}

// The pairs header of one sub-table: its code, symbols and sizes.
bool read_pairs(Reader& r, TbSubTable& s, bool dtz, std::string& why) {
    s.flags = r.u8();
    s.single = s.flags & 0x80;
    s.map = nullptr;
    // Every position of such a sub-table has the same value, so the header ends here and no
    // symbols, index, sizes or blocks follow for it.
    if (s.single) {
        s.singleValue = r.u8();
        if (r.failed) return why = "truncated", false;
        if (dtz ? s.singleValue != 0 : s.singleValue > 4) return why = "bad single value", false;
        return true;
    }
    s.blockBits = r.u8();
    s.indexBits = r.u8();
    uint32_t extra = r.u8();
    s.blocks = r.u32();
    s.maxLength = r.u8();
    s.minLength = r.u8();
    if (r.failed) return why = "truncated", false;
    // The bounds keep the later shifts by these fields within 64 bits; the code length limit fits
    // the window next_symbol reads.
    if (s.blockBits > 24 || s.indexBits < 1 || s.indexBits > 40 || s.blocks == 0)
        return why = "bad block sizes", false;
    if (s.minLength < 1 || s.minLength > s.maxLength || s.maxLength > 56) return why = "bad code lengths", false;
    // The size table may have more entries than there are data blocks; tb_entry checks the two
    // limits separately.
    s.sizeEntries = s.blocks + extra;
    for (int l = s.minLength; l <= s.maxLength; l++) s.offset[l] = r.u16();
    s.symbolCount = r.u16();
    if (r.failed || !r.has(size_t(3) * s.symbolCount)) return why = "truncated", false;
    // Points into the file's bytes instead of copying them, like the index, size and data pointers
    // set later, so the bytes must stay open as long as the sub-table is used.
    s.symbols = r.data + r.at;
    r.at += size_t(3) * s.symbolCount;
    if (!r.pad(2)) return why = "bad padding", false;
    // The canonical code: the smallest code of each length, longest first. The
    // shortest length takes every code left, so the code is complete; each must name a symbol.
    uint64_t base = 0;
    // Lengths 1 to 2 with offset[2] = 0, offset[1] = 2 and three symbols: at length 2 the base is
    // 0 and two codes are used (00 and 01), which fill one code of length 1, so base[1] is 1
    // followed by zeros and the code 1 is symbol 2.
    for (int l = s.maxLength; l >= s.minLength; l--) {
        uint64_t room = uint64_t(1) << l;
        if (s.offset[l] > s.symbolCount) return why = "bad code", false;
        s.base[l] = base << (64 - l);
        if (l == s.minLength) {
            if (base >= room || s.offset[l] + (room - base) > s.symbolCount) return why = "bad code", false;
            break;
        }
        if (s.offset[l - 1] < s.offset[l]) return why = "bad code", false;
        uint64_t end = base + uint64_t(s.offset[l - 1] - s.offset[l]);
        // An odd end would leave half of a shorter code unused, and halving it would lose that.
        if (end > room || end % 2) return why = "bad code", false;
        base = end / 2;
    }
    return true;
}

// Entries each symbol stands for; false for a symbol that refers outside the table, to
// itself through others, or to a WDL value that does not exist.
bool symbol_lengths(const TbSubTable& s, bool dtz, uint16_t* length) {
    std::vector<uint8_t> state(s.symbolCount, 0);  // 0 new, 1 being counted, 2 done
    // An explicit stack takes the place of recursion, so a long chain of symbols cannot exhaust
    // the call stack.
    std::vector<uint32_t> stack;
    for (uint32_t root = 0; root < s.symbolCount; root++) {
        if (state[root] == 2) continue;
        stack.assign(1, root);
        while (!stack.empty()) {
            uint32_t x = stack.back();
            const uint8_t* sym = s.symbols + 3 * size_t(x);
            if (is_literal(sym)) {
                // WDL literals run from 0 to 4, the result plus 2.
                if (!dtz && symbol_left(sym) > 4) return false;
                length[x] = 1;
                state[x] = 2;
                stack.pop_back();
                continue;
            }
            uint32_t a = uint32_t(symbol_left(sym)), b = uint32_t(symbol_right(sym));
            if (a >= s.symbolCount || b >= s.symbolCount) return false;
            // Both parts are counted, so this symbol is their sum. A symbol can be finished by way
            // of its sibling while it still waits on the stack; it then comes here again and gets
            // the same length.
            if (state[a] == 2 && state[b] == 2) {
                uint32_t n = uint32_t(length[a]) + length[b];
                // Lengths are kept in 16 bits.
                if (n > 65535) return false;
                length[x] = uint16_t(n);
                state[x] = 2;
                stack.pop_back();
                continue;
            }
            if (state[x] == 1) return false;  // came back to it with a part still open: a circle
            // Marked open, it stays on the stack below its parts and is summed when it comes to
            // the top again.
            state[x] = 1;
            if (state[a] != 2) {
                if (state[a] == 1) return false;
                stack.push_back(a);
            }
            // When both parts are the same symbol, one push is enough.
            if (state[b] != 2 && b != a) {
                if (state[b] == 1) return false;
                stack.push_back(b);
            }
        }
    }
    return true;
}

// The DTZ value map of one sub-table.
bool read_map(Reader& r, TbSubTable& s) {
    s.map16 = s.flags & 0x10;
    // Two-byte maps begin at an even offset of the file.
    if (s.map16 && !r.pad(2)) return false;
    s.map = r.data + r.at;
    size_t start = r.at, width = s.map16 ? 2 : 1;
    for (int c = 0; c < 4; c++) {
        uint32_t n = s.map16 ? r.u16() : r.u8();
        if (r.failed || !r.has(width * n)) return false;
        s.mapCount[c] = uint16_t(n);
        // The list's first value, in units of the map's width and after its count. With one-byte
        // values and a first list of three, the lists begin at 1 and 5.
        s.mapList[c] = uint16_t((r.at - start) / width);
        r.at += width * n;
        if (r.at - start > 65535 * width) return false;
    }
    return true;
}

// One block decoded whole: its codes must stand for exactly its entries, within its bytes.
bool block_sound(const TbSubTable& s, uint64_t k) {
    const uint8_t* block = s.data + (k << s.blockBits);
    uint64_t bits = 0, limit = uint64_t(8) << s.blockBits;
    // The size table stores a block's entries less one, so 0 means one entry.
    uint64_t entries = uint64_t(read_u16(s.sizeTable + 2 * k)) + 1, seen = 0;
    uint32_t symbol;
    while (seen < entries) {
        if (bits >= limit || !next_symbol(s, block, bits, symbol)) return false;
        seen += s.symbolLength[symbol];
    }
    // A code that started inside the block may have ended beyond it.
    if (bits > limit) return false;
    // What follows the last code is padding: zero bits.
    for (; bits < limit; bits++)
        if (block[bits >> 3] >> (7 - (bits & 7)) & 1) return false;
    return true;
}

// The data checked as far as is cheap: every block of a sub-table of up to 1 MB, and the
// blocks' entries adding up to the sub-table's size; 256 blocks and index entries spread
// over a larger one. Damage that this misses still never reads outside the file.
bool data_sound(const TbSubTable& s) {
    uint64_t bytes = uint64_t(s.blocks) << s.blockBits;
    if (bytes <= (uint64_t(1) << 20)) {
        uint64_t total = 0;
        for (uint64_t k = 0; k < s.blocks; k++) {
            if (!block_sound(s, k)) return false;
            total += uint64_t(read_u16(s.sizeTable + 2 * k)) + 1;
        }
        if (total != s.size) return false;
    } else {
        for (uint64_t i = 0; i < 256; i++)
            if (!block_sound(s, s.blocks / 256 * i)) return false;
    }
    for (uint64_t i = 0; i < 256 && i < s.indexEntries; i++) {
        const uint8_t* e = s.indexTable + 6 * (s.indexEntries / 256 * i);
        // An index entry is six bytes: a block number in four and the offset of an entry within
        // that block in two. The offset may not exceed the block's last entry.
        uint32_t k = read_u32(e);
        if (k >= s.blocks || read_u16(e + 4) > read_u16(s.sizeTable + 2 * uint64_t(k))) return false;
    }
    return true;
}

}  // namespace

int tb_piece_count(const TbMaterial& m) { return material_colour_pieces(m, 0) + material_colour_pieces(m, 1); }

bool tb_material_from_name(std::string_view name, TbMaterial& m) {
    m = {};
    size_t v = name.find('v');
    if (v == std::string_view::npos) return false;
    std::string_view sides[2] = {name.substr(0, v), name.substr(v + 1)};
    for (int c = 0; c < 2; c++) {
        std::string_view s = sides[c];
        if (s.empty() || s[0] != 'K') return false;
        const char* last = NAME_LETTERS;
        for (size_t i = 0; i < s.size(); i++) {
            // The test for zero is needed because strchr also finds the terminator, which is not a
            // letter of the list.
            const char* at = s[i] ? std::strchr(NAME_LETTERS, s[i]) : nullptr;
            // Letters may repeat but not go back in the order, and a king may stand only at the
            // front: KRP is a side, KPR and KKP are not.
            if (!at || at < last || (i > 0 && at == NAME_LETTERS)) return false;
            last = at;
            m.count[c][NAME_TYPES[at - NAME_LETTERS]]++;
        }
        if (m.count[c][KING] != 1) return false;
    }
    int n = tb_piece_count(m);
    // The stronger side must come first, so KQvKR is accepted and KRvKQ is refused. Two bare kings
    // are refused as well.
    return n >= 3 && n <= TB_PIECES_MAX && stronger_or_equal(side_text(m, 0), side_text(m, 1));
}

std::string tb_material_name(const TbMaterial& m, bool* swapped) {
    std::string a = side_text(m, 0), b = side_text(m, 1);
    // Gives the one spelling that tb_material_from_name accepts, whichever colour has the stronger
    // side; `swapped` may be null.
    bool swap = !stronger_or_equal(a, b);
    if (swapped) *swapped = swap;
    return swap ? b + "v" + a : a + "v" + b;
}

bool tb_bytes_open(const std::string& path, TbBytes& bytes, std::string& why) {
    // Reset first, so that a failed open leaves an empty object that tb_bytes_close can take.
    bytes = {};
#ifdef __EMSCRIPTEN__
    // No mapping here: the file is read whole into memory.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return why = "cannot be opened", false;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::rewind(f);
    uint8_t* buffer = size > 0 ? static_cast<uint8_t*>(std::malloc(size_t(size))) : nullptr;
    bool ok = buffer && std::fread(buffer, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!ok) {
        std::free(buffer);
        return why = size <= 0 ? "is empty or unreadable" : "cannot be read into memory", false;
    }
    bytes.data = buffer;
    bytes.size = size_t(size);
#else
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return why = "cannot be opened", false;
    struct stat st;
    // An empty file has to be refused here, as a mapping of length 0 fails.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return why = "is empty or not a file", false;
    }
    void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor, so no descriptor stays open per table.
    close(fd);
    if (p == MAP_FAILED) return why = "cannot be mapped", false;
    bytes.data = static_cast<const uint8_t*>(p);
    bytes.size = size_t(st.st_size);
    bytes.mapped = true;
#endif
    return true;
}

void tb_bytes_close(TbBytes& bytes) {
#ifdef __EMSCRIPTEN__
    std::free(const_cast<uint8_t*>(bytes.data));
#else
    if (bytes.data) munmap(const_cast<uint8_t*>(bytes.data), bytes.size);
#endif
    // Clearing the pointer makes a second close do nothing.
    bytes = {};
}

// Walks the file once in its own order: piece lists of all groups, pair headers, DTZ value maps,
// index tables, size tables, then data blocks. Each section holds all sub-tables before the next
// begins, hence the repeated loops. On false, `why` is set and the sub-tables may be half filled.
bool tb_file_parse(TbFile& f, const TbMaterial& m, bool dtz, std::string& why) {
    constexpr uint8_t MAGIC[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};
    Reader r{f.bytes.data, f.bytes.size, 0};
    f.dtz = dtz;
    if (f.bytes.size < 5) return why = "truncated", false;
    if (std::memcmp(f.bytes.data, MAGIC[dtz], 4) != 0) return why = "wrong magic", false;
    r.at = 4;
    int info = r.u8();
    int wp = m.count[0][PAWN], bp = m.count[1][PAWN];
    bool pawns = wp + bp > 0;
    bool symmetric = side_text(m, 0) == side_text(m, 1);
    // The high four bits are the piece count and bit 1 tells of pawns; bit 0 below says that a WDL
    // file holds both sides to move, which it must do exactly when the sides differ.
    if (info >> 4 != tb_piece_count(m) || bool(info & 2) != pawns) return why = "header does not match the name", false;
    f.groups = pawns ? 4 : 1;
    f.sides = dtz || !(info & 1) ? 1 : 2;
    if (!dtz && (f.sides == 1) != symmetric) return why = "header does not match the name", false;
    // Pawns lead from the side with fewer of them, table white on equal numbers.
    f.leadCode = !pawns ? 0 : bp > 0 && (wp == 0 || bp < wp) ? 9 : 1;
    int n = tb_piece_count(m);
    bool order2 = wp > 0 && bp > 0;
    for (int g = 0; g < f.groups; g++) {
        int order = r.u8();
        // All bits set gives 15 for both sides, the value set_layout demands when no second pawn
        // group exists.
        int second = order2 ? r.u8() : 0xFF;
        if (!r.has(size_t(n))) return why = "truncated", false;
        const uint8_t* list = r.data + r.at;
        r.at += size_t(n);
        for (int side = 0; side < f.sides; side++) {
            int shift = 4 * side;
            TbSubTable& s = f.sub[g][side];
            if (!set_layout(s, m, list, shift, order >> shift & 15, second >> shift & 15, f.leadCode, g))
                return why = "bad piece list", false;
        }
        // A DTZ file holds one side, so the high four bits have no use and must be 0.
        if (dtz && (order >> 4 || (order2 && second >> 4))) return why = "bad piece list", false;
    }
    if (!r.pad(2)) return why = "bad padding", false;
    size_t symbolTotal = 0;
    for (int g = 0; g < f.groups; g++)
        for (int side = 0; side < f.sides; side++) {
            TbSubTable& s = f.sub[g][side];
            if (!read_pairs(r, s, dtz, why)) return false;
            if (!s.single) symbolTotal += s.symbolCount;
        }
    if (dtz) {
        for (int g = 0; g < f.groups; g++)
            if ((f.sub[g][0].flags & 2) && !f.sub[g][0].single && !read_map(r, f.sub[g][0]))
                return why = "bad value map", false;
        if (!r.pad(2)) return why = "bad padding", false;
    }
    // Sized once for all sub-tables before any takes a pointer into it; growing it later would
    // leave those pointers dangling.
    f.lengths.assign(symbolTotal, 0);
    size_t used = 0;
    for (int g = 0; g < f.groups; g++)
        for (int side = 0; side < f.sides; side++) {
            TbSubTable& s = f.sub[g][side];
            // The end of the whole file, not of this sub-table's data: it is what next_symbol
            // reads up to.
            s.end = f.bytes.data + f.bytes.size;
            if (s.single) continue;
            s.symbolLength = f.lengths.data() + used;
            if (!symbol_lengths(s, dtz, f.lengths.data() + used)) return why = "bad symbols", false;
            used += s.symbolCount;
            // Rounded up, so a last partial span has an entry too: 873642 positions at 10 index
            // bits need 854 entries.
            s.indexEntries = (s.size + (uint64_t(1) << s.indexBits) - 1) >> s.indexBits;
            if (!r.has(6 * s.indexEntries)) return why = "truncated", false;
            s.indexTable = r.data + r.at;
            r.at += 6 * s.indexEntries;
        }
    for (int g = 0; g < f.groups; g++)
        for (int side = 0; side < f.sides; side++) {
            TbSubTable& s = f.sub[g][side];
            if (s.single) continue;
            if (!r.has(2 * uint64_t(s.sizeEntries))) return why = "truncated", false;
            s.sizeTable = r.data + r.at;
            r.at += 2 * size_t(s.sizeEntries);
        }
    for (int g = 0; g < f.groups; g++)
        for (int side = 0; side < f.sides; side++) {
            TbSubTable& s = f.sub[g][side];
            if (s.single) continue;
            if (!r.pad(64)) return why = "bad padding", false;
            uint64_t bytes = uint64_t(s.blocks) << s.blockBits;
            if (!r.has(bytes)) return why = "truncated", false;
            s.data = r.data + r.at;
            r.at += bytes;
        }
    // The data is filled up to a multiple of 64, and 16 bytes follow: if the blocks end at 1000,
    // the file must have 1040 bytes.
    size_t end = (r.at + 63) / 64 * 64 + 16;
    if (r.failed || end != f.bytes.size) return why = end > f.bytes.size ? "truncated" : "wrong size", false;
    // Left to the end because decoding needs every pointer and length above to be set and within
    // bounds.
    for (int g = 0; g < f.groups; g++)
        for (int side = 0; side < f.sides; side++)
            if (!f.sub[g][side].single && !data_sound(f.sub[g][side])) return why = "damaged data", false;
    return true;
}

namespace {

int first_lead_pawn(Bitboard pawns) {
    int best = lsb(pawns);
    for (Bitboard b = pawns & (pawns - 1); b;) {
        int s = pop_lsb(b);
        // On mirrored squares such as a2 and h2 the flap numbers are equal, and the strict
        // comparison keeps the lower square. That is the one with the higher twist, as the
        // counting in PAWN_TABLES requires.
        if (flap(s) < flap(best)) best = s;
    }
    return best;
}

// The like-piece number of the `t` squares at p[i..i+t-1], sorted in place.
uint64_t like_pieces(int* p, int i, int t) {
    std::sort(p + i, p + i + t);
    uint64_t sub = 0;
    for (int m = 0; m < t; m++) {
        int y = p[i + m];
        // Squares taken by earlier groups are skipped. With earlier pieces on 0 and 10 and the
        // group on 5 and 20, the reduced squares are 4 and 18, giving C(4, 1) + C(18, 2) = 4 + 153
        // = 157.
        for (int j = 0; j < i; j++) y -= p[j] < p[i + m];
        sub += BINOMIAL[y][m + 1];
    }
    return sub;
}

uint64_t pawnless_lead(const TbSubTable& s, const int* p) {
    const PawnlessTables& t = PAWNLESS_TABLES;
    if (s.kingPair) {
        int v = t.kingPair[t.triangle[p[0]]][p[1]];
        // Touching kings have no number.
        return v < 0 ? UINT64_MAX : uint64_t(v);
    }
    // How many earlier pieces stand on lower squares than the second and the third; subtracting
    // them closes the gaps, leaving 63 and then 62 squares.
    int a = p[1] > p[0], b = (p[2] > p[0]) + (p[2] > p[1]);
    // Four cases by the first piece off the diagonal, each starting where the one before ends: 6 *
    // 63 * 62 = 23436, then 4 * 28 * 62 more is 30380, then 4 * 7 * 28 more is 31164. A piece on
    // the diagonal is numbered by its file, one below it by the `below` table.
    if (!on_diagonal(p[0])) return uint64_t(t.triangle[p[0]]) * 3906 + uint64_t(p[1] - a) * 62 + uint64_t(p[2] - b);
    if (!on_diagonal(p[1])) return 23436 + uint64_t(p[0] & 7) * 1736 + uint64_t(t.below[p[1]]) * 62 + uint64_t(p[2] - b);
    if (!on_diagonal(p[2])) return 30380 + uint64_t(p[0] & 7) * 196 + uint64_t((p[1] & 7) - a) * 28 + uint64_t(t.below[p[2]]);
    return 31164 + uint64_t(p[0] & 7) * 42 + uint64_t((p[1] & 7) - a) * 6 + uint64_t((p[2] & 7) - b);
}

}  // namespace

const TbSubTable& tb_subtable(const TbFile& f, int side, const Bitboard* byCode) {
    // Folding picks the right group before any mirroring, so this agrees with the square tb_index
    // later moves the pawn to.
    int g = f.leadCode ? fold(first_lead_pawn(byCode[f.leadCode]) & 7) : 0;
    // In a file with one side `side` is ignored, so the caller must find out whether that side is
    // the one it wants, as stored_dtz does from the flags.
    return f.sub[g][f.sides == 2 ? side : 0];
}

uint64_t tb_index(const TbSubTable& s, const Bitboard* byCode) {
    int p[TB_PIECES_MAX] = {};
    Bitboard left[16];
    std::memcpy(left, byCode, sizeof left);
    for (int i = 0; i < s.pieces; i++) {
        // The pieces are taken in the order of the sub-table's list, each bit removed from the
        // copy; a piece that is not on the board ends the lookup.
        if (!left[s.codes[i]]) return UINT64_MAX;
        p[i] = pop_lsb(left[s.codes[i]]);
    }
    uint64_t index = 0;
    int g = 0, i = 0;
    if (s.leadPawns) {
        int k1 = s.leadPawns, first = first_lead_pawn(byCode[s.codes[0]]);
        // The first pawn goes to the front, and the whole board is then mirrored if it stands on
        // the files e to h.
        std::swap(p[0], *std::find(p, p + k1, first));
        if ((p[0] & 7) >= 4)
            for (int j = 0; j < s.pieces; j++) p[j] ^= 7;
        // Falling twist order makes the sum below a unique number for each set of squares. Pawns
        // on a2 and b2 give 0 for a2 plus C(35, 1) = 35, within the 47 numbers a2 has.
        std::sort(p + 1, p + k1, [](int x, int y) { return twist(x) > twist(y); });
        uint64_t sub = PAWN_TABLES.before[k1 - 1][flap(p[0])];
        for (int j = 1; j < k1; j++) sub += BINOMIAL[twist(p[j])][k1 - j];
        index = sub * s.factor[g++];
        i = k1;
        if (s.otherPawns) {
            // The other pawns count squares from a2, less the leading pawns below them.
            std::sort(p + i, p + i + s.otherPawns);
            uint64_t second = 0;
            for (int m = 0; m < s.otherPawns; m++) {
                int y = p[i + m] - 8;
                for (int j = 0; j < k1; j++) y -= p[j] < p[i + m];
                // A negative number cannot serve as an index into BINOMIAL; pawns on ranks 2 to 7
                // do not give one.
                if (y < 0) return UINT64_MAX;
                second += BINOMIAL[y][m + 1];
            }
            index += second * s.factor[g++];
            i += s.otherPawns;
        }
    } else {
        // Two flips bring the first piece into the quarter a1-d4, and every piece moves along.
        // From g7 (54) the first flip gives b7 (49), the second b2 (9).
        if ((p[0] & 7) >= 4)
            for (int j = 0; j < s.pieces; j++) p[j] ^= 7;
        if ((p[0] >> 3) >= 4)
            for (int j = 0; j < s.pieces; j++) p[j] ^= 56;
        int lead = s.kingPair ? 2 : 3;
        // The first leading piece off the diagonal decides: if it is above, the whole board is
        // reflected. This must follow the flips, which change the side of the diagonal a piece is
        // on.
        for (int j = 0; j < lead; j++) {
            if (on_diagonal(p[j])) continue;
            if (!below_diagonal(p[j]))
                for (int k = 0; k < s.pieces; k++) p[k] = reflect(p[k]);
            break;
        }
        uint64_t sub = pawnless_lead(s, p);
        if (sub == UINT64_MAX) return sub;
        index = sub * s.factor[g++];
        i = lead;
    }
    for (; g < s.groups; g++) {
        int t = s.groupLength[g];
        index += like_pieces(p, i, t) * s.factor[g];
        i += t;
    }
    // UINT64_MAX stands for no index throughout, and callers test for it before they read an
    // entry.
    return index < s.size ? index : UINT64_MAX;
}

bool tb_entry(const TbSubTable& s, uint64_t index, int& literal) {
    if (s.single) {
        literal = s.singleValue;
        return true;
    }
    if (index >= s.size) return false;
    // One index entry serves 2^indexBits positions and describes the middle one.
    const uint8_t* e = s.indexTable + 6 * (index >> s.indexBits);
    // The distance from the start of block k, which may be negative. With 4 index bits, index 35
    // uses entry 2 and lies 3 - 8 = -5 from its middle; a stored offset of 2 makes it -3, the
    // third entry from the end of the block before.
    int64_t lit = int64_t(index & ((uint64_t(1) << s.indexBits) - 1)) - (int64_t(1) << (s.indexBits - 1)) + read_u16(e + 4);
    uint64_t k = read_u32(e);
    if (k >= s.sizeEntries) return false;
    // Walks back by whole blocks, then forward, until the entry lies inside block k. From -3, a
    // previous block of ten entries gives 7.
    while (lit < 0) {
        if (k == 0) return false;
        lit += read_u16(s.sizeTable + 2 * --k) + 1;
    }
    while (lit > read_u16(s.sizeTable + 2 * k)) {
        lit -= read_u16(s.sizeTable + 2 * k) + 1;
        if (++k >= s.sizeEntries) return false;
    }
    // The walk was bounded by the size table, which can be longer than the data.
    if (k >= s.blocks) return false;
    const uint8_t* block = s.data + (k << s.blockBits);
    uint64_t bits = 0, limit = uint64_t(8) << s.blockBits;
    uint32_t symbol;
    for (;;) {
        // The block ending before the entry is damaged data.
        if (bits >= limit || !next_symbol(s, block, bits, symbol)) return false;
        // Whole symbols are skipped by their length; the loop stops at the one that covers the
        // entry.
        if (lit < s.symbolLength[symbol]) break;
        lit -= s.symbolLength[symbol];
    }
    const uint8_t* sym = s.symbols + 3 * size_t(symbol);
    // Goes down the pair that contains the entry: the left part covers the first entries, the
    // right part the rest. It ends because symbol_lengths refused symbols that contain themselves.
    while (!is_literal(sym)) {
        int left = symbol_left(sym);
        if (lit < s.symbolLength[left]) {
            sym = s.symbols + 3 * size_t(left);
        } else {
            lit -= s.symbolLength[left];
            sym = s.symbols + 3 * size_t(symbol_right(sym));
        }
    }
    literal = symbol_left(sym);
    return true;
}

bool tb_dtz_value(const TbSubTable& s, int literal, int wdl, int& dtz) {
    // The map's lists stand in the order win, loss, cursed win, blessed loss. A draw has no list
    // and no distance.
    constexpr int CATEGORY[5] = {1, 3, -1, 2, 0};  // by wdl + 2
    int c = CATEGORY[wdl + 2];
    if (c < 0) return false;
    int v = literal;
    // Without a map the literal is the distance itself; with one it is a position in the list of
    // its category.
    if (s.map) {
        if (v >= s.mapCount[c]) return false;
        int at = s.mapList[c] + v;
        v = s.map16 ? read_u16(s.map + 2 * at) : s.map[at];
    }
    // The flags apply to plain wins and losses; cursed and blessed results are counted in full
    // moves and doubled.
    bool plies = (wdl == 2 && (s.flags & 4)) || (wdl == -2 && (s.flags & 8));
    int n = plies ? v : 2 * v;
    // A stored 0 means one ply. A win with 6 in full moves becomes 2 * 6 + 1 = 13, a cursed win
    // with 3 becomes 6 + 101 = 107, and losses take the same amounts with a minus sign.
    dtz = wdl == 2 ? n + 1 : wdl == -2 ? -(n + 1) : wdl == 1 ? n + 101 : -(n + 101);
    return true;
}
