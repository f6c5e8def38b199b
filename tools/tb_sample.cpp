// Prints random legal positions of one table whose tablebase result is the one asked for,
// e.g. the rare cursed wins of KRBvKR, as FENs for tools/check_syzygy.py --fens.
//
//   g++ -std=c++20 -O2 -march=native -Isrc tools/tb_sample.cpp build/libengine.a -lpthread -o build/tb_sample
//   build/tb_sample /path/to/syzygy KRBvKR 1 200 [seed] > cursed.fen
//
// The result is for the side to move: 2 win, 1 cursed win, 0 draw, -1 blessed loss, -2 loss.
// Positions are drawn uniformly (either colour holding either side, either side to move) and
// kept when the probe gives that result; it stops after the count or 2^31 tries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "position.h"
#include "syzygy.h"
#include "uci.h"

namespace {

// A FEN of the material string for each colour ("KRB", "KR"), the pieces at random squares.
std::string random_fen(const std::string& white, const std::string& black, bool blackToMove, uint64_t& seed) {
    char board[64];
    for (char& c : board) c = 0;
    for (int side = 0; side < 2; side++)
        for (char piece : side ? black : white) {
            int s;
            do s = int(splitmix64(seed) % 64);
            while (board[s] || (piece == 'P' && (s < 8 || s >= 56)));
            board[s] = side ? char(piece - 'A' + 'a') : piece;
        }
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            char c = board[8 * rank + file];
            if (!c) {
                empty++;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (blackToMove ? " b" : " w") + " - - 0 1";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: tb_sample TABLE_DIR TABLE RESULT COUNT [SEED]\n");
        return 2;
    }
    engine_init();
    TbLoad load = tb_load(argv[1]);
    for (const std::string& p : load.problems) std::fprintf(stderr, "%s\n", p.c_str());
    std::string table = argv[2];
    size_t v = table.find('v');
    if (v == std::string::npos) return 2;
    std::string sides[2] = {table.substr(0, v), table.substr(v + 1)};
    int wanted = std::atoi(argv[3]);
    long count = std::atol(argv[4]), found = 0;
    uint64_t seed = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1;
    for (uint64_t tries = 0; found < count && tries < (uint64_t(1) << 31); tries++) {
        uint64_t r = splitmix64(seed);
        bool swap = r & 1, blackToMove = r & 2;
        std::string fen = random_fen(sides[swap], sides[!swap], blackToMove, seed);
        Position pos;
        std::string error;
        int wdl;
        if (!position_read_fen(pos, fen.c_str(), error) || !tb_probe_wdl(pos, wdl) || wdl != wanted) continue;
        std::printf("%s\n", fen.c_str());
        found++;
    }
    return found == count ? 0 : 1;
}
