// Writes many sample lines "FEN,cp,result" from random legal playouts, to time the tuning
// commands on a large file. The positions are not meant to teach anything: cp is the engine's
// own evaluation and the result follows the evaluation at the end of the playout.
//
//   g++ -std=c++20 -O2 -march=native -Isrc tools/make_samples.cpp build/libengine.a -lpthread
//       -o build/make_samples
//   build/make_samples 1000000 1 > /tmp/million.txt
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eval.h"
#include "gen.h"
#include "position.h"
#include "uci.h"
#include "worker.h"

namespace {

struct Pending {
    std::string fen;
    int cp;
    int side;
};

// Half-points for White from the evaluation of the last position (from White's side).
int white_result(int whiteScore) {
    if (whiteScore > 300) return 2;
    if (whiteScore < -300) return 0;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_samples COUNT [SEED]\n");
        return 1;
    }
    const long count = std::atol(argv[1]);
    std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    engine_init();
    auto worker = std::make_unique<Worker>();
    long written = 0;
    char fen[128];
    while (written < count) {
        Position pos, next;
        position_from_fen(pos, START_FEN);
        std::vector<Pending> game;
        int plies = 40 + int(rng() % 120);
        for (int ply = 0; ply < plies; ply++) {
            Move moves[MAX_MOVES];
            int n = generate_legal(pos, moves);
            if (n == 0) break;
            if (ply >= 6) {
                position_to_fen(pos, fen);
                std::string text = std::string(fen) + " 1";
                if (text.size() <= 91)
                    game.push_back({text, evaluate(*worker, pos) / 2, pos.sideToMove});
            }
            // Prefer captures now and then so that material comes off the board.
            std::vector<Move> captures;
            for (int i = 0; i < n; i++)
                if (pos.board[move_to(moves[i])] != NB_PIECE &&
                    colour_on(pos, move_to(moves[i])) != pos.sideToMove)
                    captures.push_back(moves[i]);
            Move m = !captures.empty() && rng() % 2 ? captures[rng() % captures.size()]
                                                    : moves[rng() % n];
            position_play(next, pos, m);
            pos = next;
        }
        int last = evaluate(*worker, pos);
        int white = white_result(pos.sideToMove == WHITE ? last : -last);
        for (auto& s : game) {
            if (written == count) break;
            int result = s.side == WHITE ? white : 2 - white;
            std::printf("%s,%d,%d\n", s.fen.c_str(), s.cp, result);
            written++;
        }
    }
    return 0;
}
