// The whole command loop on arbitrary lines. Searches are bounded so that an input runs
// in milliseconds: every "go" ends at depth 2 whatever its own limits say, perft goes no
// deeper than 2, Threads and Hash stay small, no file is read or written, and no input
// outlives its last line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "fuzz_setup.h"
#include "hash.h"
#include "uci.h"

namespace {

constexpr size_t MAX_LINES = 48;
constexpr int64_t MAX_THREADS = 3;
constexpr int64_t MAX_HASH_MB = 4;
constexpr int32_t MAX_PERFT_DEPTH = 2;

std::string join(const std::vector<std::string_view>& tokens) {
    std::string line;
    for (std::string_view t : tokens) (line += t) += ' ';
    return line;
}

// The name of a "setoption" line as the loop reads it, and the index of its value token.
std::string option_name(const std::vector<std::string_view>& tokens, size_t& value) {
    std::string name;
    size_t i = 2;
    for (; i < tokens.size() && tokens[i] != "value"; ++i) name += tokens[i];
    value = i + 1;
    return name;
}

// Small values are passed through unchanged (0 and 1 included, being the edge cases);
// anything larger, or negative, is brought down to the cap.
std::string capped_setoption(std::vector<std::string_view> tokens, std::string& storage) {
    size_t value = 0;
    std::string name = tokens.size() > 1 && tokens[1] == "name" ? option_name(tokens, value) : "";
    if (name.find("ParamFile") != std::string::npos) return "";  // reads the file it names
    bool threads = name.find("Threads") != std::string::npos;
    bool hash = name.find("Hash") != std::string::npos;
    if ((threads || hash) && value < tokens.size()) {
        int64_t cap = threads ? MAX_THREADS : MAX_HASH_MB;
        int64_t n = read_int64(tokens[value]);
        if (n < 0 || n > cap) {
            storage = std::to_string(cap);
            tokens[value] = storage;
        }
    }
    return join(tokens);
}

// "depth 2" twice: if the line's last word was a limit, the first "depth" is taken as its
// number and the second pair still sets the depth.
std::string bounded(std::string_view line) {
    std::vector<std::string_view> tokens = split_tokens(line);
    if (tokens.empty()) return std::string(line);
    std::string_view word = tokens[0];
    std::string storage;
    if (word == "go") return join(tokens) + "depth 2 depth 2";
    if (word == "quit") return "stop";  // the quit flag cannot be taken back
    // Commands that read or write any file the text names, or play whole games.
    for (std::string_view files : {"load", "save", "datagen", "genfens"})
        if (word == files) return "";
    if (word == "setoption") return capped_setoption(tokens, storage);
    if (word == "perft" && tokens.size() > 1 && read_int32(tokens[1]) > MAX_PERFT_DEPTH) {
        storage = std::to_string(MAX_PERFT_DEPTH);
        tokens[1] = storage;
        return join(tokens);
    }
    return std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_engine();
    execute_line("ucinewgame");
    execute_line("free");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t lines = 0;
    while (!input.empty() && lines++ < MAX_LINES) {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        execute_line(bounded(line));
    }
    driver_finish();
    driver_wait();
    return 0;
}
