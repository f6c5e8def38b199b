// Self-play for tuning samples. One process per thread of the Threads option, forked once
// no search runs: each has its own table, worker record and search state, so the games are
// independent. Game g is played from the opening that the seed and g choose, on a cleared
// table and worker record, so its lines depend on nothing else. The processes take game
// numbers from a counter in shared memory and send each game's lines through a pipe; the
// engine writes the games in the order of their numbers, leaving out positions it has
// written before, until the count is reached. The file is the same for any number of threads.
//
// What a game leaves out: positions in check, those whose best move is a capture or a
// promotion (their score is the exchange's, not the position's), and the end of a game once
// it is decided (the plies of the winning streak that adjudicated it, or the mate found).
// Unless the word "raw" is given it also leaves out the positions that are not quiet (a line
// of captures changes their evaluation): a fit of the evaluation to game results needs
// positions whose evaluation is their quiescence value. The check evaluates on the game's
// worker record between searches and reads no table, so the games are those "raw" plays and
// the file is the "raw" file without those positions.
#include "datagen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "gen.h"
#include "genfens.h"
#include "hash.h"
#include "nodesearch.h"
#include "quiet.h"
#include "search.h"
#include "sort.h"
#include "state.h"
#include "timemgt.h"
#include "worker.h"

namespace {

constexpr uint64_t DEFAULT_NODES = 5000;
constexpr uint64_t MAX_POSITIONS = uint64_t(1) << 40;
constexpr uint64_t MAX_NODES = uint64_t(1) << 32;
constexpr int OPENING_TRIES = 1000;
constexpr int MAX_GAME_PLIES = 400;
// Adjudication, in the search's units (twice the centipawns): a win once both sides have
// agreed for WIN_PLIES plies that one of them is this far ahead; a draw once, after
// DRAW_AFTER plies, the score has stayed this close to 0 for DRAW_PLIES plies.
constexpr int WIN_SCORE = 2 * 1000;
constexpr int WIN_PLIES = 4;
constexpr int DRAW_SCORE = 2 * 10;
constexpr int DRAW_AFTER = 80;
constexpr int DRAW_PLIES = 10;
constexpr int64_t PROGRESS_MS = 2000;
constexpr int DEVIATE_MARGIN = 2 * 50;

struct Settings {
    std::string path;
    uint64_t positions = 0;
    uint64_t nodes = DEFAULT_NODES;
    uint64_t seed = 0;
    bool raw = false;  // keep positions that are not quiet
    uint64_t deviate = 0;  // the chance in percent that a move is a random one
    Book book;
};

bool parse_settings(std::span<const std::string_view> args, Settings& s, std::string& error) {
    if (args.size() < 2 || !read_count(args[1], MAX_POSITIONS, s.positions) || s.positions == 0) {
        error = "usage: datagen <file> <positions> [nodes <n>] [seed <s>] [book <file.epd|file.pgn>] [raw] [deviate <percent>]";
        return false;
    }
    s.path = std::string(args[0]);
    for (size_t i = 2; i < args.size(); i += 2) {
        if (args[i] == "raw") {
            s.raw = true;
            i--;
            continue;
        }
        const bool last = i + 1 >= args.size();
        if (args[i] == "nodes" && !last && read_count(args[i + 1], MAX_NODES, s.nodes) && s.nodes > 0) continue;
        if (args[i] == "seed" && !last && read_count(args[i + 1], UINT64_MAX, s.seed)) continue;
        if (args[i] == "deviate" && !last && read_count(args[i + 1], 100, s.deviate) && s.deviate > 0) continue;
        if (args[i] == "book" && !last) {
            if (book_read(std::string(args[i + 1]), s.book, error)) continue;
            return false;
        }
        error = "datagen cannot use '" + std::string(args[i]) + (last ? "'" : " " + std::string(args[i + 1]) + "'");
        return false;
    }
    return true;
}

// One position kept from a game, until the game's result labels it.
struct Kept {
    uint64_t key;
    int cp;
    int side;
    char fen[112];
};

// The game's result in half-points for White, and the positions it keeps.
struct Game {
    bool opened = false;  // an opening was found
    int whiteResult = 1;
    std::vector<Kept> kept;
    uint64_t loud = 0;  // positions left out as not quiet
};

bool find_opening(uint64_t& rng, const Book& book, Worker& w, Opening& o) {
    for (int i = 0; i < OPENING_TRIES; ++i)
        if (opening_try(rng, book, w, o)) return true;
    return false;
}

void keep(Game& game, const Position& pos, int score, int fullmove) {
    Kept k{pos.key, score / 2, pos.sideToMove, {}};
    Opening shown{pos, fullmove};
    opening_fen(shown, k.fen);
    game.kept.push_back(k);
}

// A random move that is neither a capture nor a promotion, loses no material by the static
// exchange and leaves the mover within DEVIATE_MARGIN of the search's score by the
// evaluation at the end of the captures that follow, or 0 when there is none. The margin
// chooses by what the evaluation sees, never by what only the search sees.
Move random_quiet_move(uint64_t& rng, Worker& w, const Position& pos, const Move* list, int legal, int score) {
    Move quiet[MAX_MOVES];
    int n = 0;
    for (int i = 0; i < legal; ++i) {
        if (is_tactical(pos, list[i]) || see(pos, list[i]) < 0) continue;
        Position child;
        position_play(child, pos, list[i]);
        if (-capture_line_value(w, child) >= score - DEVIATE_MARGIN) quiet[n++] = list[i];
    }
    return n == 0 ? 0 : quiet[splitmix64(rng) % uint64_t(n)];
}

// Plays from the opening to the end, a draw by the rules or an adjudication. With `deviate`,
// a move is a random quiet one at that chance, and only the positions such moves reach are
// kept: the search chose the others, and it accepts a weakness only where it sees a line
// that makes up for it, so in its own positions what the evaluation weighs looks cheaper than
// it is. A random move's position is what a fit needs to learn what each term is worth.
void play_out(uint64_t& rng, Worker& w, Opening o, const Settings& s, Game& game) {
    KeyStack keys;
    keys.keys[0] = o.pos.key;
    keys.count = 1;
    int winStreak = 0, winSign = 0, drawStreak = 0;
    size_t winStart = 0;
    bool deviated = false;  // the last move was a random one
    for (int ply = 0;; ++ply) {
        const Position& pos = o.pos;
        Move list[MAX_MOVES];
        const int legal = generate_legal(pos, list);
        if (legal == 0) {
            game.whiteResult = !pos.checkers ? 1 : pos.sideToMove == WHITE ? 0 : 2;
            return;
        }
        w.key_stack = keys;
        if (ply >= MAX_GAME_PLIES || is_draw(w, pos, ply)) return;
        hash_date = int32_t((uint32_t(hash_date) + 1) & 0x7fffffff);
        const NodeSearchResult r = node_search(w, pos, keys, s.nodes);
        const int sign = (r.score > 0) == (pos.sideToMove == WHITE) ? 1 : -1;
        if (std::abs(r.score) < WIN_SCORE) {
            winStreak = 0;
        } else if (winStreak == 0 || sign != winSign) {
            winStreak = 1;
            winSign = sign;
            winStart = game.kept.size();
        } else {
            ++winStreak;
        }
        if (winStreak >= WIN_PLIES || (winStreak > 0 && std::abs(r.score) >= MATE_BOUND)) {
            game.whiteResult = winSign > 0 ? 2 : 0;
            game.kept.resize(winStart);
            return;
        }
        drawStreak = ply >= DRAW_AFTER && std::abs(r.score) <= DRAW_SCORE ? drawStreak + 1 : 0;
        if (drawStreak >= DRAW_PLIES) return;
        Move m = r.move != 0 ? r.move : list[0];
        if ((s.deviate == 0 || deviated) && !pos.checkers && !is_tactical(pos, m)) {
            if (s.raw || position_is_quiet(w, pos)) keep(game, pos, r.score, o.fullmove);
            else ++game.loud;
        }
        deviated = false;
        if (s.deviate > 0 && splitmix64(rng) % 100 < s.deviate)
            if (const Move random = random_quiet_move(rng, w, pos, list, legal, r.score)) {
                m = random;
                deviated = true;
            }
        Position next;
        position_play(next, pos, m);
        if (pos.sideToMove == BLACK) ++o.fullmove;
        o.pos = next;
        keys.keys[keys.count++] = next.key;
    }
}

// Game g's lines after a header "<g> <length> <1 when it found an opening> <positions left
// out as not quiet>", each line
// "<key in hex> <FEN>,<cp>,<result>".
std::string play_game(const Settings& s, uint64_t g) {
    uint64_t rng = s.seed ^ (g * 0x9E3779B97F4A7C15ULL);
    splitmix64(rng);
    Worker& w = workers[0];
    std::memset(static_cast<void*>(&w), 0, sizeof(Worker));
    hash_clear();
    hash_date = 0;
    Game game;
    Opening o;
    game.opened = find_opening(rng, s.book, w, o);
    if (game.opened) play_out(rng, w, o, s, game);
    std::string body;
    char line[160];
    for (const Kept& k : game.kept) {
        const int result = k.side == WHITE ? game.whiteResult : 2 - game.whiteResult;
        std::snprintf(line, sizeof line, "%016llx %s,%d,%d\n", (unsigned long long)k.key, k.fen, k.cp, result);
        body += line;
    }
    return std::to_string(g) + ' ' + std::to_string(body.size()) + ' ' + (game.opened ? '1' : '0') + ' ' +
           std::to_string(game.loud) + '\n' + body;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

[[noreturn]] void game_process(const Settings& s, std::atomic<uint64_t>& next, int fd) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    // Ends with the engine, whatever ends it. (The WebAssembly build has no processes to fork.)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    for (;;)
        if (!write_all(fd, play_game(s, next.fetch_add(1)))) _exit(0);
}

struct Player {
    pid_t pid = -1;
    int fd = -1;
    std::string received;
};

// What the engine does with the games as they come in.
struct Collector {
    FILE* out;
    std::string path;
    uint64_t target;
    uint64_t written = 0, games = 0;
    uint64_t loud = 0;  // positions the written games left out as not quiet
    std::map<uint64_t, std::string> waiting;  // games that came before an earlier one
    std::map<uint64_t, uint64_t> waitingLoud;
    bool unopened = false;                    // a game found no playable opening
    std::unordered_set<uint64_t> seen;
};

// Writes each line of a game whose position was not written before, up to the target.
bool write_game(Collector& c, const std::string& body) {
    size_t at = 0;
    while (at < body.size() && c.written < c.target) {
        size_t end = body.find('\n', at);
        const uint64_t key = std::strtoull(body.c_str() + at, nullptr, 16);
        const size_t text = at + 17;
        if (c.seen.insert(key).second) {
            if (std::fwrite(body.data() + text, 1, end + 1 - text, c.out) != end + 1 - text) return false;
            ++c.written;
        }
        at = end + 1;
    }
    ++c.games;
    return true;
}

// Moves the whole games out of a player's bytes, then writes every game now next in order.
bool take_games(Collector& c, Player& p) {
    for (;;) {
        size_t nl = p.received.find('\n');
        if (nl == std::string::npos) break;
        char* end = nullptr;
        const uint64_t g = std::strtoull(p.received.c_str(), &end, 10);
        const size_t length = std::strtoull(end, &end, 10);
        if (p.received.size() < nl + 1 + length) break;
        if (std::strtoull(end, &end, 10) == 0) c.unopened = true;
        c.waitingLoud[g] = std::strtoull(end, nullptr, 10);
        c.waiting[g] = p.received.substr(nl + 1, length);
        p.received.erase(0, nl + 1 + length);
    }
    for (auto it = c.waiting.find(c.games); it != c.waiting.end() && c.written < c.target;
         it = c.waiting.find(c.games)) {
        std::string body = std::move(it->second);
        c.waiting.erase(it);
        c.loud += c.waitingLoud[c.games];
        c.waitingLoud.erase(c.games);
        if (!write_game(c, body)) return false;
    }
    return true;
}

std::vector<Player> start_players(const Settings& s, size_t count, std::atomic<uint64_t>& next) {
    std::vector<Player> players;
    flush_output();
    for (size_t i = 0; i < count; ++i) {
        int ends[2];
        if (pipe(ends) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            for (Player& p : players) close(p.fd);
            game_process(s, next, ends[1]);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            break;
        }
        players.push_back({pid, ends[0], {}});
    }
    return players;
}

void stop_players(std::vector<Player>& players) {
    for (Player& p : players) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, nullptr, 0);
        close(p.fd);
    }
}

double rate(uint64_t n, int64_t ms) { return double(n) * 1000.0 / double(std::max<int64_t>(ms, 1)); }

// Reads the players' pipes until the target is written or a "stop" or "quit" read by
// `wait_step` raises the stop flag; false with the reason when it cannot be written.
bool collect(Collector& c, std::vector<Player>& players, int64_t start, void (*wait_step)(), std::string& error) {
    std::vector<pollfd> fds;
    for (Player& p : players) fds.push_back({p.fd, POLLIN, 0});
    int64_t progressAt = start + PROGRESS_MS;
    while (c.written < c.target) {
        if (wait_step != nullptr) {
            wait_step();
            if (stop_flag.load()) return true;
        }
        if (poll(fds.data(), fds.size(), 20) < 0 && errno != EINTR) {
            error = "datagen lost its game processes";
            return false;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            char chunk[1 << 16];
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                error = "a game process of datagen ended early";
                return false;
            }
            players[i].received.append(chunk, size_t(n));
            if (!take_games(c, players[i])) {
                error = "cannot write " + c.path;
                return false;
            }
            // Every game is played from a fresh try: one that found nothing means a book of
            // positions that are not playable, where the others would fare no better.
            if (c.unopened) {
                error = "datagen found no playable opening in " + std::to_string(OPENING_TRIES) + " tries";
                return false;
            }
        }
        if (int64_t t = now_ms(); t >= progressAt) {
            emit("info string datagen %llu positions %llu games %.0f positions/s\n", (unsigned long long)c.written,
                 (unsigned long long)c.games, rate(c.written, t - start));
            progressAt = t + PROGRESS_MS;
        }
    }
    return true;
}

}  // namespace

void datagen_command(std::span<const std::string_view> args, void (*wait_step)()) {
    Settings s;
    std::string error;
    if (!parse_settings(args, s, error)) {
        emit("info string %s\n", error.c_str());
        return;
    }
    // Written whole under another name, then renamed: a failed run leaves no partial file.
    const std::string partial = s.path + ".part";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) {
        emit("info string cannot write %s\n", s.path.c_str());
        return;
    }
    void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fclose(out);
        std::remove(partial.c_str());
        emit("info string datagen cannot share memory with its game processes\n");
        return;
    }
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    auto* next = new (shared) std::atomic<uint64_t>(0);
    node_search_prepare();
    stop_flag.store(false);  // a "stop" sent for an earlier search must not end this run
    const int64_t start = now_ms();
    std::vector<Player> players = start_players(s, worker_count, *next);
    Collector c{out, s.path, s.positions, 0, 0, 0, {}, {}, false, {}};
    bool ok = !players.empty();
    if (!ok) error = "datagen cannot start a game process";
    else if (players.size() < worker_count)
        emit("info string only %zu of %zu game processes started\n", players.size(), worker_count);
    if (ok) ok = collect(c, players, start, wait_step, error);
    stop_players(players);
    munmap(shared, sizeof(std::atomic<uint64_t>));
    ok = std::fclose(out) == 0 && ok;
    if (ok && std::rename(partial.c_str(), s.path.c_str()) != 0) {
        ok = false;
        error = "cannot write " + s.path;
    }
    if (!ok) {
        std::remove(partial.c_str());
        emit("info string %s\n", error.empty() ? ("cannot write " + s.path).c_str() : error.c_str());
        return;
    }
    const int64_t ms = now_ms() - start;
    if (c.written < c.target) emit("info string datagen stopped\n");
    const std::string loud = s.raw ? "" : "; " + std::to_string(c.loud) + " positions that are not quiet left out";
    emit("info string datagen wrote %llu positions from %llu games to %s in %.1f s, %.0f positions/s%s\n",
         (unsigned long long)c.written, (unsigned long long)c.games, s.path.c_str(), double(ms) / 1000.0,
         rate(c.written, ms), loud.c_str());
}
