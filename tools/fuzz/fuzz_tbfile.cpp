// Tablebase files on arbitrary bytes: the first byte picks the table and the file kind, the
// rest is the file. One that passes the checks at load is decoded at spread indices, DTZ
// values included; nothing may read outside the bytes (the sanitizers watch every read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_setup.h"
#include "tbfile.h"

namespace {

// Pawnless, the king pair, symmetric, pawns of one or both colours, pawns led by black.
constexpr const char* TABLES[] = {"KQvK", "KBvK", "KRvK", "KNvKN", "KBvKB", "KNNvK", "KRRvK", "KPvK",
                                  "KPvKP", "KNvKP", "KPPvKP", "KRPvKR"};
constexpr int TABLE_COUNT = int(sizeof TABLES / sizeof TABLES[0]);

void decode_spread(const TbFile& file) {
    for (int g = 0; g < file.groups; g++)
        for (int side = 0; side < file.sides; side++) {
            const TbSubTable& sub = file.sub[g][side];
            for (uint64_t i = 0; i < 64; i++) {
                int literal, dtz;
                if (!tb_entry(sub, sub.size / 64 * i + i % 7, literal)) continue;
                if (!file.dtz && (literal < 0 || literal > 4)) fuzz::fail("WDL literal", std::to_string(literal));
                if (file.dtz)
                    for (int wdl : {-2, -1, 1, 2}) tb_dtz_value(sub, literal, wdl, dtz);
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* name = TABLES[data[0] % TABLE_COUNT];
    bool dtz = data[0] / TABLE_COUNT % 2;
    // A copy of exactly the file's bytes, so that a read past them is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    TbMaterial m;
    if (!tb_material_from_name(name, m)) fuzz::fail("table name", name);
    TbFile file;
    file.bytes = {bytes.data(), bytes.size(), false};
    std::string why;
    if (tb_file_parse(file, m, dtz, why)) decode_spread(file);
    return 0;
}
