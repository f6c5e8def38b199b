// The FEN reader on arbitrary text, and every operation that follows an accepted position:
// write-back and re-reading, the board display, perft, the evaluation, and the move text
// of every legal move in both castling notations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "eval.h"
#include "fuzz_setup.h"
#include "gen.h"
#include "move.h"
#include "notation.h"
#include "position.h"
#include "uci.h"
#include "worker.h"

namespace {

Worker* scratch_worker;

// Standard castling text names the king's step to the g- or c-file, which only spells
// castling unambiguously when the king stands on the e-file and its castling rooks on the
// a- and h-files; elsewhere a plain king move to those files reads as castling too.
bool standard_text_is_faithful(const Position& pos) {
    Bitboard rooks = pos.castlingRooks & pos.colourBB[pos.sideToMove];
    if (rooks == 0) return true;
    if (king_square(pos, pos.sideToMove) % 8 != 4) return false;
    for (Bitboard b = rooks; b; b &= b - 1)
        if (int file = lsb(b) % 8; file != 0 && file != 7) return false;
    return true;
}

void check_move_text(const Position& pos, const Move* moves, int n) {
    for (bool chess960 : {false, true}) {
        options.chess960 = chess960;
        bool checked = chess960 || standard_text_is_faithful(pos);
        for (int i = 0; i < n; ++i) {
            char text[8] = {};
            move_to_text(pos, moves[i], text, options.chess960);
            if (!checked) continue;
            Move back = move_parse_legal(pos, text, options.chess960);
            if (back != moves[i])
                fuzz::fail("move text", fuzz::fen_of(pos) + " move " + text + (chess960 ? " (960)" : ""));
        }
    }
    options.chess960 = false;
}

void check_children(const Position& pos, const Move* moves, int n) {
    for (int i = 0; i < n; ++i) {
        Position child;
        position_play(child, pos, moves[i]);
        fuzz::check_round_trip(child, "after a legal move");
    }
}

void check_position(const Position& pos) {
    fuzz::check_round_trip(pos, "read position");
    root = pos;
    root_keys.keys[0] = pos.key;
    root_keys.count = 1;
    execute_line("d");
    perft(pos, 2);
    evaluate(*scratch_worker, pos);
    Move moves[MAX_MOVES];
    int n = generate_legal(pos, moves);
    if (n < 0 || n > 218) fuzz::fail("legal move count", fuzz::fen_of(pos));
    if (perft(pos, 1) != uint64_t(n)) fuzz::fail("perft 1 against the legal moves", fuzz::fen_of(pos));
    check_move_text(pos, moves, n);
    check_children(pos, moves, n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_engine();
    scratch_worker = static_cast<Worker*>(std::calloc(1, sizeof(Worker)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    Position pos;
    std::string error;
    if (position_read_fen(pos, text.c_str(), error)) check_position(pos);
    return 0;
}
