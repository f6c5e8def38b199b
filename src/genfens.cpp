#include "genfens.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "gen.h"
#include "hash.h"
#include "nodesearch.h"
#include "search.h"
#include "state.h"
#include "textfile.h"
#include "worker.h"

namespace {

// Random plies after the start position, and after a book's position (which is an opening
// already): two counts each, so that either side can be to move.
constexpr int START_PLIES = 8;
constexpr int BOOK_PLIES = 2;
// The check of an opening: a short search, and a score within this many centipawns.
constexpr uint64_t CHECK_NODES = 2000;
constexpr int PLAYABLE_CP = 150;
constexpr uint64_t MAX_OPENINGS = 1000000;

bool is_number(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        i = line.find_first_not_of(" \t\r", i);
        if (i == std::string_view::npos) break;
        size_t end = line.find_first_of(" \t\r", i);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// The line's position as six-field FEN text, or "" when it holds none.
std::string epd_fen(std::string_view line) {
    std::vector<std::string_view> w = words_of(line);
    if (w.size() < 4) return "";
    std::string_view ep = w[3];
    if (ep.ends_with(';')) ep.remove_suffix(1);
    std::string fen;
    for (std::string_view f : {w[0], w[1], w[2], ep}) (fen += f) += ' ';
    if (w.size() >= 6 && is_number(w[4]) && is_number(w[5]) && w[4].size() < 4 && w[5].size() < 5)
        (((fen += w[4]) += ' ') += w[5]);
    else
        fen += "0 1";
    Position pos;
    std::string error;
    return holds_nul(fen) || !position_read_fen(pos, fen.c_str(), error) ? "" : fen;
}

int32_t fullmove_of(const char* fen) {
    const char* last = std::strrchr(fen, ' ');
    return last != nullptr ? std::max(1, std::atoi(last + 1)) : 1;
}

Opening opening_start(uint64_t& rng, const Book& book) {
    Opening o;
    if (book.starts.empty()) {
        position_from_fen(o.pos, START_FEN);
        o.fullmove = 1;
        return o;
    }
    const char* fen = book.fens.data() + book.starts[splitmix64(rng) % book.starts.size()];
    position_from_fen(o.pos, fen);
    o.fullmove = fullmove_of(fen);
    return o;
}

// False when a ply finds no legal move.
bool play_random_plies(uint64_t& rng, Opening& o, int plies) {
    for (int i = 0; i < plies; ++i) {
        Move list[MAX_MOVES];
        int n = generate_legal(o.pos, list);
        if (n == 0) return false;
        Position next;
        position_play(next, o.pos, list[splitmix64(rng) % uint64_t(n)]);
        if (o.pos.sideToMove == BLACK) ++o.fullmove;
        o.pos = next;
    }
    return true;
}

bool is_playable(Worker& w, const Position& pos) {
    Move list[MAX_MOVES];
    if (generate_legal(pos, list) == 0) return false;
    KeyStack keys;
    keys.keys[0] = pos.key;
    keys.count = 1;
    NodeSearchResult r = node_search(w, pos, keys, CHECK_NODES);
    return std::abs(r.score) <= 2 * PLAYABLE_CP;
}

void print_syntax() {
    emit("info string usage: genfens <count> seed <seed> book <file.epd|None> [extra words]\n");
}

}  // namespace

bool read_count(std::string_view text, uint64_t max, uint64_t& out) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !is_number(text) || v > max) return false;
    out = v;
    return true;
}

// An EPD line is far shorter; a longer one is no position and is skipped unread.
constexpr size_t MAX_BOOK_LINE = 4096;

bool book_read(const std::string& path, Book& book, std::string& error) {
    FILE* file = nullptr;
    if (const FileOpen opened = open_for_reading(path, file); opened != FileOpen::ok) {
        error = (opened == FileOpen::cannot_open ? "cannot open book " : "cannot read book ") + path;
        return false;
    }
    Book read;
    size_t overlong = 0;
    read_lines(file, MAX_BOOK_LINE, overlong, [&](std::string_view line) {
        std::string fen = epd_fen(line);
        if (fen.empty()) return;
        read.starts.push_back(read.fens.size());
        (read.fens += fen) += '\0';
    });
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        error = "cannot read book " + path;
        return false;
    }
    if (read.starts.empty()) {
        error = "no positions in book " + path;
        return false;
    }
    book = std::move(read);
    return true;
}

bool opening_try(uint64_t& rng, const Book& book, Worker& w, Opening& out) {
    Opening o = opening_start(rng, book);
    const int base = book.starts.empty() ? START_PLIES : BOOK_PLIES;
    if (!play_random_plies(rng, o, base + int(splitmix64(rng) & 1)) || !is_playable(w, o.pos)) return false;
    out = o;
    return true;
}

void opening_fen(const Opening& o, char* buffer) {
    position_to_fen(o.pos, buffer);
    std::snprintf(buffer + std::strlen(buffer), 12, " %d", o.fullmove);
}

void genfens_command(std::span<const std::string_view> args) {
    uint64_t count = 0, seed = 0;
    if (args.size() < 5 || !read_count(args[0], MAX_OPENINGS, count) || args[1] != "seed" ||
        !read_count(args[2], UINT64_MAX, seed) || args[3] != "book") {
        print_syntax();
        return;
    }
    Book book;
    std::string error;
    if (args[4] != "None" && !book_read(std::string(args[4]), book, error)) {
        emit("info string %s\n", error.c_str());
        return;
    }
    hash_clear();
    hash_date = 0;
    workers_clear();
    node_search_prepare();
    // Every try costs a short search; a book of lost positions must not keep it trying forever.
    const uint64_t tries = 1000 + 100 * count;
    std::unordered_set<uint64_t> seen;
    uint64_t found = 0, tried = 0, rng = seed;
    for (; found < count && tried < tries; ++tried) {
        Opening o;
        if (!opening_try(rng, book, workers[0], o) || !seen.insert(o.pos.key).second) continue;
        char fen[112];
        opening_fen(o, fen);
        emit("info string genfens %s\n", fen);
        ++found;
    }
    if (found < count)
        emit("info string only %llu of %llu openings found playable in %llu tries\n", (unsigned long long)found,
             (unsigned long long)count, (unsigned long long)tried);
}
