// The command loop: input, option handling, the position and go commands, the diagnostics.
#include "uci.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "bitboard.h"
#include "checkpoint.h"
#include "driver.h"
#include "endgame.h"
#include "eval.h"
#include "datagen.h"
#include "gen.h"
#include "genfens.h"
#include "gradient.h"
#include "hash.h"
#include "input.h"
#include "move.h"
#include "notation.h"
#include "paramfile.h"
#include "paramoptions.h"
#include "params.h"
#include "score.h"
#include "search.h"
#include "strength.h"
#include "syzygy.h"
#include "timemgt.h"
#include "tune.h"
#include "worker.h"

namespace {

using Args = std::span<const std::string_view>;

bool quit_flag = false;

// Set by a "position" that was not accepted whole: the root the engine holds is not the one
// the GUI sent, so no move is searched for it.
bool position_rejected = false;

// Longer lines are dropped whole rather than read in pieces: a piece cut out of the middle
// of a move list would be played as a command of its own.
constexpr size_t MAX_LINE = size_t(1) << 20;

// The search pushes one key per ply on top of a copy of the game's keys.
constexpr int ROOT_KEY_LIMIT = KEY_STACK_SIZE - 140;

// A build whose memory is bounded (WebAssembly) sets the largest table it can allocate.
#ifndef QUARVINT_HASH_MAX_MB
#define QUARVINT_HASH_MAX_MB 1048576
#endif
constexpr uint64_t HASH_MAX_MB = QUARVINT_HASH_MAX_MB;
constexpr uint64_t THREADS_MAX = 1024;

constexpr std::string_view TUNE_WORDS[] = {"load", "free", "list", "get", "set",
                                           "linereg", "logitreg", "fit", "tune", "save"};

// The text as it can be echoed: a NUL byte shown as \0, so the echo is not cut short there.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) c == '\0' ? out += "\\0" : out += c;
    return out;
}

struct InputLine {
    std::string text;
    bool tooLong = false;
    bool servedEarly = false;  // a "stop" or "ponderhit" already run while a command waited
};

// What standard input has delivered and the command loop has not yet taken as lines. It is
// read as it comes (input.h), so that a command waiting for a search can look for more input
// without blocking, and on the command loop's own thread: no hand-over to another thread
// before a command runs.
struct InputBuffer {
    std::string bytes;
    size_t start = 0;       // bytes before it are taken
    bool dropping = false;  // inside a line that grew past MAX_LINE
    bool ended = false;
} input;

// Lines read while a command waited for a search; they come before what `input` holds.
std::deque<InputLine> pending;
// A "stop" has been served early in the current wait for a search.
bool stop_served = false;

// One read of what standard input has (blocking until there is some); false at its end.
bool fill_input() {
    if (input.ended) return false;
    char chunk[65536];
    ssize_t n;
    do n = input_read(chunk, sizeof chunk);
    // SIGPIPE after the output was lost interrupts the read: that ends the input too.
    while (n < 0 && errno == EINTR && !output_lost());
    if (n <= 0) {
        input.ended = true;
        return false;
    }
    input.bytes.erase(0, input.start);
    input.start = 0;
    input.bytes.append(chunk, size_t(n));
    return true;
}

// The next whole line of what was read, without its line ending (LF, or CR LF); at the end
// of input a last line without a line feed counts too. Over-long lines are flagged.
bool take_line(InputLine& line) {
    size_t nl = input.bytes.find('\n', input.start);
    if (nl == std::string::npos) {
        if (input.bytes.size() - input.start > MAX_LINE) {
            input.bytes.clear();
            input.start = 0;
            input.dropping = true;
        }
        if (!input.ended || (input.bytes.size() == input.start && !input.dropping)) return false;
        nl = input.bytes.size();
    }
    line = InputLine{};
    line.tooLong = input.dropping || nl - input.start > MAX_LINE;
    if (!line.tooLong) {
        line.text.assign(input.bytes, input.start, nl - input.start);
        if (nl < input.bytes.size() && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    }
    input.start = std::min(nl + 1, input.bytes.size());
    input.dropping = false;
    return true;
}

// The next line already read, if any: the waiting ones first.
bool take_next(InputLine& line) {
    if (pending.empty()) return take_line(line);
    line = std::move(pending.front());
    pending.pop_front();
    return true;
}

bool next_line(InputLine& line) {
    for (;;) {
        if (take_next(line)) return true;
        // A read cut short by a lost output must not run what it got so far.
        if (!fill_input()) return !output_lost() && take_line(line);
    }
}

std::string_view first_word(const InputLine& line) {
    if (line.tooLong) return {};
    std::vector<std::string_view> tokens = split_tokens(line.text);
    return tokens.empty() ? std::string_view() : tokens[0];
}

// Words that act at once even while a command waits for a search to end. "isready" is not
// one of them: its readyok tells the client that every command before it has been carried
// out, so it takes its turn behind the waiting ones.
bool is_urgent(std::string_view word) {
    return word == "stop" || word == "ponderhit" || word == "quit";
}

// Takes the lines read so far as waiting ones, then runs the stop, ponderhit and quit lines
// at once, oldest first, ahead of the lines before them. "stop" and "ponderhit" end the
// running search now and stay in their place to run again in their turn: a "go" before them
// (or the waiting one) starts a search they were sent for. Nothing after a "quit" is acted on.
void serve_urgent() {
    for (InputLine line; take_line(line);) pending.push_back(std::move(line));
    for (;;) {
        // Once a "stop" has ended the search, a "ponderhit" after it is for the search of a
        // "go" still to come: only "quit" goes ahead.
        auto it = std::find_if(pending.begin(), pending.end(), [](const InputLine& l) {
            std::string_view word = first_word(l);
            return !l.servedEarly && is_urgent(word) && (!stop_served || word == "quit");
        });
        if (it == pending.end() || quit_flag) return;
        const std::string_view word = first_word(*it);
        if (word == "stop") stop_served = true;
        std::string text;
        if (word == "quit") {
            text = std::move(it->text);
            pending.erase(it);
        } else {
            it->servedEarly = true;
            text = it->text;
        }
        execute_line(text);
    }
}

// One step of waiting for a search: takes the input that arrives within a millisecond.
void serve_while_waiting() {
    if (input.ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
        if (input_ready(1)) fill_input();
    }
    serve_urgent();
}

void cmd_uci() {
    emit("id name Quarvint 2021-09-30\nid author Zembrook\n");
    emit("option name Clear Hash type button\n");
    emit("option name Contempt type spin default %d min -100 max 100\n", options.contempt);
    emit("option name Hash type spin default %zu min 1 max %llu\n", size_t(options.hash),
         (unsigned long long)HASH_MAX_MB);
    emit("option name MultiPV type spin default %d min 1 max %d\n", options.multiPV, MULTIPV_MAX);
    emit("option name ParamFile type string default %s\n", param_file().empty() ? "<empty>" : param_file().c_str());
    emit("option name Ponder type check default false\n");
    emit("option name Skill Level type spin default %d min 0 max 20\n", options.skill);
    emit("option name Syzygy50MoveRule type check default %s\n", options.syzygy50MoveRule ? "true" : "false");
    emit("option name SyzygyPath type string default %s\n", tb_path().empty() ? "<empty>" : tb_path().c_str());
    emit("option name SyzygyProbeDepth type spin default %d min 1 max %d\n", options.syzygyProbeDepth, MAX_DEPTH);
    emit("option name SyzygyProbeLimit type spin default %d min 0 max 7\n", options.syzygyProbeLimit);
    emit("option name Threads type spin default %zu min 1 max 256\n", size_t(options.threads));
    emit("option name Time Buffer type spin default %lld min 0 max 1000\n", (long long)options.timeBuffer);
    emit("option name UCI_Chess960 type check default %s\n", options.chess960 ? "true" : "false");
    emit("option name UCI_Elo type spin default %d min %d max %d\n", options.elo, ELO_MIN, ELO_MAX);
    emit("option name UCI_LimitStrength type check default %s\n", options.limitStrength ? "true" : "false");
    emit("option name UCI_ShowWDL type check default %s\n", options.showWdl ? "true" : "false");
    emit("%s", param_option_lines().c_str());
    emit("uciok\n");
}

void set_hash(std::string_view value) {
    uint64_t mb = hash_megabytes(read_int64(value));
    if (hash_resize(mb)) options.hash = mb;
    else emit("info string cannot allocate %llu MB of hash, keeping %llu MB\n",
              (unsigned long long)mb, (unsigned long long)options.hash);
}

void set_threads(std::string_view value) {
    uint64_t n = thread_count(read_int64(value));
    if (workers_resize(n)) options.threads = n;
    else emit("info string cannot allocate %llu threads, keeping %llu\n",
              (unsigned long long)n, (unsigned long long)options.threads);
}

// Loads the tables of the folders named; an empty path unloads them and says nothing.
void set_syzygy_path(std::string_view value) {
    if (holds_nul(value)) {
        emit("info string SyzygyPath holds a NUL byte, tables left as they were\n");
        return;
    }
#ifdef __EMSCRIPTEN__
    // Its file system is emscripten's own, in memory: no folder of tables can be there.
    if (!value.empty()) emit("info string the WebAssembly build reads no tablebases\n");
    return;
#endif
    TbLoad load = tb_load(std::string(value));
    tb_refresh_pieces();
    if (value.empty()) return;
    if (load.tables == 0) emit("info string no tablebases found\n");
    else emit("info string found %d tablebases (%d with DTZ) of up to %d pieces\n", load.tables, load.dtzTables,
              load.largest);
    for (const std::string& problem : load.problems) emit("info string %s\n", printable(problem).c_str());
}

void set_probe_limit(std::string_view value) {
    options.syzygyProbeLimit = std::clamp(read_int32(value), 0, 7);
    tb_refresh_pieces();
}

void cmd_ucinewgame() {
    hash_clear();
    workers_clear();
    hash_date = 0;
}

// Names are matched with their words joined ("Skill Level" is "SkillLevel"). A button has
// no value; one given anyway changes nothing. A text option's value is the rest of the line
// (its words joined by one space), and a missing one or "<empty>" sets it empty.
struct OptionSetter {
    std::string_view name;
    void (*set)(std::string_view value);
    bool button = false;
    bool text = false;
};

constexpr OptionSetter OPTION_SETTERS[] = {
    {"ClearHash", [](std::string_view) { cmd_ucinewgame(); }, true},
    {"Contempt", [](std::string_view v) { options.contempt = read_int32(v); }},
    {"Hash", set_hash},
    {"MultiPV", [](std::string_view v) { options.multiPV = std::clamp(read_int32(v), 1, MULTIPV_MAX); }},
    {"ParamFile", set_param_file, false, true},
    {"Ponder", [](std::string_view) {}},  // the GUI's to use; the engine stores nothing
    {"SkillLevel", [](std::string_view v) { options.skill = std::clamp(read_int32(v), 0, 20); }},
    {"Syzygy50MoveRule", [](std::string_view v) { options.syzygy50MoveRule = v == "true"; }},
    {"SyzygyPath", set_syzygy_path, false, true},
    {"SyzygyProbeDepth", [](std::string_view v) { options.syzygyProbeDepth = std::clamp(read_int32(v), 1, MAX_DEPTH); }},
    {"SyzygyProbeLimit", set_probe_limit},
    {"Threads", set_threads},
    {"TimeBuffer", [](std::string_view v) { options.timeBuffer = read_int32(v); }},
    {"UCI_Chess960", [](std::string_view v) { options.chess960 = v == "true"; }},
    {"UCI_Elo", [](std::string_view v) { options.elo = std::clamp(read_int32(v), ELO_MIN, ELO_MAX); }},
    {"UCI_LimitStrength", [](std::string_view v) { options.limitStrength = v == "true"; }},
    {"UCI_ShowWDL", [](std::string_view v) { options.showWdl = v == "true"; }},
};

void cmd_setoption(Args args) {
    if (args.empty() || args[0] != "name") return;
    std::string name, shown;
    size_t i = 1;
    for (; i < args.size() && args[i] != "value"; ++i) {
        name += args[i];
        (shown += shown.empty() ? "" : " ") += args[i];
    }
    if (name.empty()) return;
    const OptionSetter* setter = std::find_if(std::begin(OPTION_SETTERS), std::end(OPTION_SETTERS),
                                              [&](const OptionSetter& s) { return s.name == name; });
    if (setter == std::end(OPTION_SETTERS)) {
        if (!set_param_option(name, i + 1 < args.size() ? args[i + 1] : std::string_view(), i + 1 < args.size()))
            emit("info string no such option: %s\n", shown.c_str());
        return;
    }
    if (setter->text) {
        std::string value;
        for (size_t k = i + 1; k < args.size(); ++k) (value += value.empty() ? "" : " ") += args[k];
        setter->set(value == "<empty>" ? "" : value);
        return;
    }
    // Without a value nothing is set, but a button is pressed.
    if (setter->button || i + 1 < args.size()) setter->set(i + 1 < args.size() ? args[i + 1] : std::string_view());
}

// Keeps the newest keys when the game is longer than the stack can take; repetitions
// only look back as far as the last irreversible move anyway.
void store_root_keys(const std::vector<uint64_t>& keys) {
    size_t n = std::min(keys.size(), size_t(ROOT_KEY_LIMIT));
    std::copy(keys.end() - std::ptrdiff_t(n), keys.end(), root_keys.keys);
    root_keys.count = int32_t(n);
}

void cmd_position(Args args) {
    if (args.empty()) return;
    std::string fen;
    size_t i;
    if (args[0] == "startpos") {
        fen = START_FEN;
        i = 2;  // the word after "startpos" is "moves", whatever it says
    } else if (args[0] == "fen") {
        for (i = 1; i < args.size() && args[i] != "moves"; ++i) (fen += args[i]) += ' ';
        ++i;
    } else {
        return;
    }
    Position pos;
    std::string error;
    if (holds_nul(fen)) error = "NUL byte in the text";
    else if (position_read_fen(pos, fen.c_str(), error)) error.clear();
    else if (error.empty()) error = "not a position";
    position_rejected = true;
    if (!error.empty()) {
        emit("info string invalid FEN: %s\n", error.c_str());
        return;
    }
    std::vector<uint64_t> keys{pos.key};
    for (; i < args.size(); ++i) {
        std::string text(args[i]);
        Move m = holds_nul(text) ? 0 : move_parse_legal(pos, text.c_str(), options.chess960);
        if (m == 0) {
            emit("info string illegal move: %s\n", printable(text).c_str());
            root = pos;
            store_root_keys(keys);
            return;
        }
        Position next;
        position_play(next, pos, m);
        pos = next;
        keys.push_back(pos.key);
    }
    root = pos;
    store_root_keys(keys);
    position_rejected = false;
}

void cmd_d() {
    std::string out;
    for (int rank = 7; rank >= 0; --rank) {
        char line[] = ". . . . . . . .\n";
        for (int file = 0; file < 8; ++file) {
            int s = rank * 8 + file;
            int piece = root.board[s];
            if (piece < NB_PIECE) line[2 * file] = PieceLetters[colour_on(root, s)][piece];
            else if (s == root.epSquare) line[2 * file] = '*';
        }
        out += line;
    }
    char fen[256];
    position_to_fen(root, fen);
    (out += fen) += '\n';
    if (root.checkers) {
        out += "checkers:\n";
        for (Bitboard b = root.checkers; b;) {
            char square[3];
            square_to_text(pop_lsb(b), square);
            (out += ' ') += square;
        }
        out += '\n';
    }
    std::string tablebase = tb_describe(root);
    if (!tablebase.empty()) (out += tablebase) += '\n';
    emit("%s", out.c_str());
}

void cmd_eval() {
    if (worker_count == 0 || workers == nullptr) {
        emit("info string no worker to evaluate with\n");
        return;
    }
    char text[16];
    score_text(evaluate(workers[0], root), text);
    emit("score %s\n", text);
}

void cmd_perft(Args args) {
    if (args.empty()) {
        emit("info string perft needs a depth\n");
        return;
    }
    int depth = read_int32(args[0]);
    uint64_t n;
    if (args.size() > 1 && args[1] == "div") {
        n = perft_divide(root, depth, [](Move m, uint64_t count) {
            char text[6];
            move_to_text(root, m, text, options.chess960);
            emit("%s\t%llu\n", text, (unsigned long long)count);
        });
    } else {
        n = perft(root, depth);
    }
    emit("%llu\n", (unsigned long long)n);
}

// Fixes the random choices of the limited strength from here on, so a game can be replayed.
void cmd_seed(Args args) {
    if (args.empty() || args[0].find_first_of("0123456789") == std::string_view::npos) {
        emit("info string seed needs a number\n");
        return;
    }
    strength_seed(uint64_t(read_int64(args[0])));
}

void cmd_go(Args args) {
    if (position_rejected) {
        emit("info string the last position was rejected\n");
        emit("bestmove 0000\n");
        return;
    }
    go_parse(args);
    hash_clear_after_value_change();
    driver_start();
}

void cmd_stop() {
    limits.infinite.exchange(false);
    stop_flag.exchange(true);
}

void cmd_quit() {
    stop_flag.exchange(true);
    quit_flag = true;
}

bool is_tune_word(std::string_view word) {
    return std::find(std::begin(TUNE_WORDS), std::end(TUNE_WORDS), word) != std::end(TUNE_WORDS);
}

// A command that arrives while a search runs must not race with the search threads: it
// first lets that search end (stopping one that has no limits of its own).
bool changes_search_state(std::string_view word) {
    constexpr std::string_view words[] = {"setoption", "ucinewgame", "position", "go", "d", "eval", "perft",
                                         "genfens", "datagen", "seed"};
    return std::find(std::begin(words), std::end(words), word) != std::end(words) || is_tune_word(word);
}

// Without threads a line that has to wait for the search is held back here, and the lines
// after it are served as serve_while_waiting serves them.
bool waiting_for_search = false;

// The command loop's turn inside a search without threads: the lines that came meanwhile run
// as the console build runs them during a search, up to the first that has to wait for its
// end (or that ends it). The rest waits for its turn after the bestmove.
void serve_during_search(int wait_ms) {
    if (!input.ended && input_ready(wait_ms)) fill_input();
    if (waiting_for_search) {
        serve_urgent();
        return;
    }
    InputLine line;
    while (!stop_flag.load() && !quit_flag && take_next(line)) {
        if (line.tooLong) {
            emit("info string line too long\n");
        } else if (changes_search_state(first_word(line))) {
            pending.push_front(std::move(line));
            waiting_for_search = true;
            if (!driver_stop_endless()) serve_urgent();
            return;
        } else {
            execute_line(line.text);
        }
    }
    // At the end of input the console build's loop ends an endless search.
    if (input.ended) driver_stop_endless();
}

// The tuning commands print without flushing; a reader on a pipe still wants their lines.
bool run_tune_command(std::string_view word, Args args) {
    if (!is_tune_word(word)) return false;
    bool handled = true;
    if (word == "tune") cmd_tune(args);
    else if (word == "save") cmd_save(args);
    else handled = tune_command(word, args);
    flush_output();
    return handled;
}

}  // namespace

std::vector<std::string_view> split_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\n')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\n') ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

uint64_t hash_megabytes(int64_t n) {
    if (n < 1) return 1;
    return std::bit_floor(std::min(uint64_t(n), HASH_MAX_MB));
}

uint64_t thread_count(int64_t n) {
    if constexpr (SEARCH_ON_LOOP_THREAD) {
        if (n > 1) emit("info string this build has no threads: Threads stays 1\n");
        return 1;
    }
    return uint64_t(std::clamp<int64_t>(n, 1, int64_t(THREADS_MAX)));
}

void set_root_start() {
    position_from_fen(root, START_FEN);
    root_keys.keys[0] = root.key;
    root_keys.count = 1;
}

void execute_line(std::string_view line) {
    std::vector<std::string_view> tokens = split_tokens(line);
    if (tokens.empty()) return;
    std::string_view word = tokens[0];
    Args args(tokens.data() + 1, tokens.size() - 1);
    if (changes_search_state(word)) {
        driver_finish(serve_while_waiting);
        stop_served = false;
        waiting_for_search = false;
        if (quit_flag) return;  // "quit" came while waiting
    }
    if (word == "uci") cmd_uci();
    else if (word == "setoption") cmd_setoption(args);
    else if (word == "isready") emit("readyok\n");
    else if (word == "ucinewgame") cmd_ucinewgame();
    else if (word == "position") cmd_position(args);
    else if (word == "go") cmd_go(args);
    else if (word == "stop") cmd_stop();
    else if (word == "ponderhit") limits.infinite.exchange(false);
    else if (word == "d") cmd_d();
    else if (word == "eval") cmd_eval();
    else if (word == "perft") cmd_perft(args);
    else if (word == "seed") cmd_seed(args);
    else if (word == "quit") cmd_quit();
    else if (word == "genfens") genfens_command(args);
    else if (word == "datagen") datagen_command(args, serve_while_waiting);
    else if (!run_tune_command(word, args)) emit("unknown command: %.*s\n", int(word.size()), word.data());
}

bool quit_requested() { return quit_flag; }

void uci_loop() {
    driver_set_loop_turn(serve_during_search);
    InputLine line;
    // A lost output ends the loop like the end of input; the search stops by itself.
    while (!quit_flag && !output_lost() && next_line(line)) {
        if (line.tooLong) emit("info string line too long\n");
        else execute_line(line.text);
    }
    // "quit" has raised the stop flag already; at end of input a search with limits of
    // its own is waited for and one without them is stopped.
    if (quit_flag) driver_wait();
    else driver_finish();
}

void engine_init() {
    init_bitboards();
    init_piece_square();
    init_zobrist();
    init_eval_tables();
    init_reduction();
}
