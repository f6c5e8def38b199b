// The "position" command on arbitrary arguments, in both castling notations. Whatever it
// is given, the root it leaves must be a position the engine can read back and play from,
// with a game history that ends in the root's own key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_setup.h"
#include "gen.h"
#include "position.h"
#include "uci.h"

namespace {

void check_root(const char* mode) {
    if (root_keys.count < 1 || root_keys.count > KEY_STACK_SIZE)
        fuzz::fail(mode, "key history of " + std::to_string(root_keys.count) + " entries");
    if (root_keys.keys[root_keys.count - 1] != root.key)
        fuzz::fail(mode, "last history key is not the root's: " + fuzz::fen_of(root));
    fuzz::check_round_trip(root, mode);
    Move moves[MAX_MOVES];
    int n = generate_legal(root, moves);
    if (perft(root, 1) != uint64_t(n)) fuzz::fail(mode, "perft 1 against the legal moves");
}

void run(const std::string& line, bool chess960, const char* mode) {
    fuzz::reset_engine();
    options.chess960 = chess960;
    execute_line(line);
    check_root(mode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line = "position " + std::string(reinterpret_cast<const char*>(data), size);
    run(line, false, "standard castling text");
    run(line, true, "Chess960 castling text");
    return 0;
}
