#include "genfens.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "gen.h"
#include "hash.h"
#include "nodesearch.h"
#include "search.h"
#include "state.h"
#include "worker.h"

namespace {

// Random plies after the start position, and after a book's position (which is an opening
// already): two counts each, so that either side can be to move.
constexpr int START_PLIES = 8;
constexpr int BOOK_PLIES = 2;
// The check of an opening: a search of this many nodes (and a score within PLAYABLE_CP).
constexpr uint64_t CHECK_NODES = 2000;
constexpr uint64_t MAX_OPENINGS = 1000000;
// The pace genfens keeps: of every WINDOW tries at least WINDOW / PACE give a new opening, or
// the filter widens a step. A window takes a second or two at 2000 nodes a try, so no two
// lines are more than two windows apart.
constexpr uint64_t WINDOW = 1000, PACE = 10;
struct Filter {
    int32_t playableCp;
    bool repeats;  // an opening printed before may be printed again
    const char* said;
};
constexpr Filter FILTERS[] = {
    {PLAYABLE_CP, false, ""},
    {2 * PLAYABLE_CP, false, "scores within 300 cp"},
    {4 * PLAYABLE_CP, false, "scores within 600 cp"},
    {8 * PLAYABLE_CP, false, "scores within 1200 cp"},
    {INT32_MAX, false, "any score"},
    {INT32_MAX, true, "any score and openings given before"},
};
constexpr size_t FILTER_COUNT = sizeof FILTERS / sizeof FILTERS[0];

Opening opening_start(uint64_t& rng, const Book& book) {
    Opening o;
    if (book.starts.empty()) {
        position_from_fen(o.pos, START_FEN);
        o.fullmove = 1;
        return o;
    }
    const char* fen = book.fens.data() + book.starts[splitmix64(rng) % book.starts.size()];
    position_from_fen(o.pos, fen);
    o.fullmove = fen_fullmove(fen);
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

bool is_playable(Worker& w, const Position& pos, int32_t playableCp) {
    Move list[MAX_MOVES];
    if (generate_legal(pos, list) == 0) return false;
    KeyStack keys;
    keys.keys[0] = pos.key;
    keys.count = 1;
    NodeSearchResult r = node_search(w, pos, keys, CHECK_NODES);
    return std::abs(int64_t(r.score)) <= 2 * int64_t(playableCp);
}

void print_syntax() {
    emit("info string usage: genfens <count> seed <seed> book <file.epd|file.pgn|None> [extra words]\n");
}

}  // namespace

bool opening_try(uint64_t& rng, const Book& book, Worker& w, Opening& out, int32_t playableCp) {
    Opening o = opening_start(rng, book);
    const int base = book.starts.empty() ? START_PLIES : BOOK_PLIES;
    if (!play_random_plies(rng, o, base + int(splitmix64(rng) & 1)) || !is_playable(w, o.pos, playableCp)) return false;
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
    if (book.skippedGames > 0)
        emit("info string book %s: %zu %s skipped (a move that cannot be played there, or a bad FEN tag)\n",
             std::string(args[4]).c_str(), book.skippedGames, book.skippedGames == 1 ? "game" : "games");
    std::unordered_set<uint64_t> seen;
    uint64_t found = 0, tried = 0, rng = seed, windowFound = 0;
    size_t step = 0;
    for (; found < count; ++tried) {
        if (tried > 0 && tried % WINDOW == 0) {
            if (windowFound * PACE < WINDOW) {
                // Too few pass: widen the filter; with nothing left to widen, a window without
                // a single opening ends the run.
                if (step + 1 == FILTER_COUNT && windowFound == 0) break;
                if (step + 1 < FILTER_COUNT)
                    emit("info string genfens: %llu of the last %llu tries gave a new opening; now taking %s\n",
                         (unsigned long long)windowFound, (unsigned long long)WINDOW, FILTERS[++step].said);
            }
            windowFound = 0;
        }
        Opening o;
        if (!opening_try(rng, book, workers[0], o, FILTERS[step].playableCp) ||
            (!seen.insert(o.pos.key).second && !FILTERS[step].repeats))
            continue;
        char fen[112];
        opening_fen(o, fen);
        emit("info string genfens %s\n", fen);
        ++found;
        ++windowFound;
    }
    if (found < count)
        emit("info string only %llu of %llu openings found playable in %llu tries\n", (unsigned long long)found,
             (unsigned long long)count, (unsigned long long)tried);
}
