// The perft suites kept in tests/data: one position a line, its FEN then ";D<depth> <leaves>"
// fields. A file that is missing or shorter than it should be fails the test that reads it,
// so that no test passes on the few positions it still has.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct SuiteEntry {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;  // depth, leaves
};

inline size_t suite_size(const std::string& name) {
    if (name == "standard.epd") return 128;
    if (name == "chess960.epd") return 960;
    return 0;
}

inline std::vector<SuiteEntry> read_suite(const std::string& name) {
    const std::string path = std::string(DATA_DIR) + "/" + name;
    std::ifstream in(path);
    std::vector<SuiteEntry> suite;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        SuiteEntry e;
        std::getline(fields, e.fen, ';');
        e.fen.erase(e.fen.find_last_not_of(' ') + 1);
        std::string part;
        while (std::getline(fields, part, ';')) {
            int depth = 0;
            unsigned long long n = 0;
            if (std::sscanf(part.c_str(), " D%d %llu", &depth, &n) == 2) e.counts.push_back({depth, n});
        }
        if (!e.counts.empty()) suite.push_back(e);
    }
    if (suite.size() != suite_size(name))
        ADD_FAILURE() << path << ": " << suite.size() << " positions with counts, expected "
                      << suite_size(name);
    return suite;
}

// The FENs of every `every`-th position of a suite, from the first.
inline std::vector<std::string> suite_fens(const std::string& name, size_t every) {
    std::vector<std::string> fens;
    const std::vector<SuiteEntry> suite = read_suite(name);
    for (size_t i = 0; i < suite.size(); i += every) fens.push_back(suite[i].fen);
    return fens;
}
