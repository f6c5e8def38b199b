// Tablebase files: their names, their bytes, their headers and the stored entry of a position.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "bitboard.h"

constexpr int TB_PIECES_MAX = 7;

// The pieces of a table by table colour (0: the side the name gives first) and piece type,
// the kings included.
struct TbMaterial {
    uint8_t count[2][NB_PIECE];
};

int tb_piece_count(const TbMaterial& m);
// A table name without its suffix ("KRPvKR") read into material; false for text that is not
// the name of a table of 3 to 7 pieces with the stronger side first.
bool tb_material_from_name(std::string_view name, TbMaterial& m);
// The name of the table holding this material; `swapped` tells whether colour 1 is the
// side the name gives first.
std::string tb_material_name(const TbMaterial& m, bool* swapped = nullptr);

// The bytes of a file: mapped read-only, or (without mapping) read whole into memory.
struct TbBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool mapped = false;
};
bool tb_bytes_open(const std::string& path, TbBytes& bytes, std::string& why);
void tb_bytes_close(TbBytes& bytes);

// One sub-table: how its piece list turns squares into an index, and how its entries are
// stored. Pointers point into the file's bytes.
struct TbSubTable {
    uint8_t codes[TB_PIECES_MAX];  // the piece list: piece codes (colour * 8 + 1..6)
    uint8_t pieces, groups, leadPawns, otherPawns;
    bool kingPair;                       // pawnless, led by the two kings
    uint8_t groupLength[TB_PIECES_MAX];  // the groups in piece-list order
    uint64_t factor[TB_PIECES_MAX];
    uint64_t size;

    uint8_t flags;
    bool single;  // every entry holds `singleValue`
    uint8_t singleValue;
    uint8_t blockBits, indexBits, minLength, maxLength;
    uint32_t blocks, sizeEntries, symbolCount;
    uint64_t indexEntries;
    const uint8_t *indexTable, *sizeTable, *data, *symbols, *end;
    const uint16_t* symbolLength;  // entries each symbol stands for, in the file's own array
    uint64_t base[64];             // the smallest code of each length, left-aligned in 64 bits
    uint16_t offset[64];           // the first symbol of each code length

    const uint8_t* map;  // DTZ value map, nullptr without one
    bool map16;
    uint16_t mapList[4], mapCount[4];  // start (in entries) and length of each category's list
};

struct TbFile {
    TbBytes bytes;
    bool dtz;
    int groups;  // 1 for a pawnless table, 4 (pawn files a..d) with pawns
    int sides;   // sub-tables per group
    int leadCode;  // piece code of the leading pawns; 0 for a pawnless table
    TbSubTable sub[4][2];
    std::vector<uint16_t> lengths;
};

// Reads and checks the header of an open file of this material, WDL or DTZ; on failure
// says why in a few words.
bool tb_file_parse(TbFile& file, const TbMaterial& m, bool dtz, std::string& why);

// The sub-table for this side to move (0 or 1; 0 for a DTZ file) and these pieces, given as
// one square set per piece code in table colours and squares.
const TbSubTable& tb_subtable(const TbFile& file, int side, const Bitboard* byCode);
// The index of these pieces in the sub-table; UINT64_MAX when they are not a position it holds.
uint64_t tb_index(const TbSubTable& sub, const Bitboard* byCode);
// The stored literal at an index; false when the file's data is damaged there.
bool tb_entry(const TbSubTable& sub, uint64_t index, int& literal);
// A DTZ literal read with the position's WDL value (not 0) as the file stores it.
bool tb_dtz_value(const TbSubTable& sub, int literal, int wdl, int& dtz);
