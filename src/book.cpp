#include "book.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "notation.h"
#include "position.h"
#include "state.h"
#include "textfile.h"

namespace {

// An EPD line is far shorter; a longer one is no position and is skipped unread. A PGN line
// may hold a whole game's moves.
constexpr size_t MAX_EPD_LINE = 4096;
constexpr size_t MAX_PGN_LINE = 1 << 16;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Far beyond any game, and far enough below the 32-bit limit for the random plies on top.
constexpr int64_t MAX_FULLMOVE = 999999999;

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

bool is_counter(std::string_view word, size_t digits) {
    uint64_t v;
    return word.size() <= digits && read_count(word, UINT64_MAX, v);
}

// The line's position as six-field FEN text, or "" when it holds none.
std::string epd_fen(std::string_view line) {
    std::vector<std::string_view> w = words_of(line);
    if (w.size() < 4) return "";
    std::string_view ep = w[3];
    if (ep.ends_with(';')) ep.remove_suffix(1);
    std::string fen;
    for (std::string_view f : {w[0], w[1], w[2], ep}) (fen += f) += ' ';
    if (w.size() >= 6 && is_counter(w[4], 3) && is_counter(w[5], 4))
        (((fen += w[4]) += ' ') += w[5]);
    else
        fen += "0 1";
    Position pos;
    std::string error;
    return holds_nul(fen) || !position_read_fen(pos, fen.c_str(), error) ? "" : fen;
}

void add_position(Book& book, std::string_view fen) {
    book.starts.push_back(book.fens.size());
    (book.fens += fen) += '\0';
}

// PGN, a line at a time: a game's tags, then its moves up to its result (or the next tags).
struct PgnReader {
    Book& book;
    Position pos;
    int32_t fullmove = 1;
    bool started = false;  // a tag or move of the game was read
    bool moved = false;    // a move was read: the next tag starts another game
    bool bad = false;
    bool inComment = false;
    int variation = 0;

    explicit PgnReader(Book& b) : book(b) { position_from_fen(pos, START_FEN); }

    void finish() {
        if (started && bad) book.skippedGames++;
        if (started && !bad) {
            char fen[112];
            position_to_fen(pos, fen);
            std::snprintf(fen + std::strlen(fen), 12, " %d", fullmove);
            add_position(book, fen);
        }
        position_from_fen(pos, START_FEN);
        fullmove = 1;
        started = moved = bad = false;
        variation = 0;
    }

    // [FEN "<fen>"] sets the game's start; other tags say nothing about its position.
    void tag(std::string_view line) {
        if (moved) finish();
        started = true;
        if (!line.starts_with("[FEN ")) return;
        const size_t open = line.find('"'), close = line.rfind('"');
        const std::string fen(line.substr(open + 1, close > open ? close - open - 1 : 0));
        std::string error;
        if (open == std::string_view::npos || close <= open || holds_nul(fen) || !position_read_fen(pos, fen.c_str(), error))
            bad = true;
        else
            fullmove = fen_fullmove(fen.c_str());
    }

    void token(std::string_view t) {
        if (t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*") {
            started = true;
            finish();
            return;
        }
        // A move number ("12", "12.", "12...", or glued to the move as in "1.e4"), then annotations.
        const size_t digits = std::min(t.find_first_not_of("0123456789"), t.size());
        if (digits == t.size() || t[digits] == '.') t.remove_prefix(digits);
        t.remove_prefix(std::min(t.find_first_not_of('.'), t.size()));
        if (t.empty() || t[0] == '$' || t[0] == '!' || t[0] == '?' || t == "e.p.") return;
        started = moved = true;
        if (bad) return;
        const Move m = move_from_san(pos, t);
        if (m == 0) {
            bad = true;
            return;
        }
        Position next;
        position_play(next, pos, m);
        if (pos.sideToMove == BLACK && fullmove < MAX_FULLMOVE) ++fullmove;
        pos = next;
    }

    void line(std::string_view l) {
        if (!inComment && variation == 0 && l.starts_with('[')) return tag(l);
        if (!inComment && l.starts_with('%')) return;
        for (size_t i = 0; i < l.size();) {
            if (inComment) {
                const size_t end = l.find('}', i);
                if (end == std::string_view::npos) return;
                inComment = false;
                i = end + 1;
                continue;
            }
            const char c = l[i];
            if (c == ';') return;
            // A stray '}' is passed over like a space.
            if (c == '{' || c == '}' || c == '(' || c == ')' || c == ' ' || c == '\t' || c == '\r') {
                inComment = c == '{';
                variation = std::max(0, variation + (c == '(') - (c == ')'));
                ++i;
                continue;
            }
            const size_t end = std::min(l.find_first_of(" \t\r{};()", i), l.size());
            if (variation == 0) token(l.substr(i, end - i));
            i = end;
        }
    }
};

bool is_pgn(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".pgn";
}

std::string_view without_mark(std::string_view line) {
    if (line.starts_with(BYTE_ORDER_MARK)) line.remove_prefix(BYTE_ORDER_MARK.size());
    return line;
}

}  // namespace

int32_t fen_fullmove(const char* fen) {
    const char* last = std::strrchr(fen, ' ');
    return last != nullptr ? int32_t(std::clamp<int64_t>(read_int64(last + 1), 1, MAX_FULLMOVE)) : 1;
}

bool book_read(const std::string& path, Book& book, std::string& error) {
    FILE* file = nullptr;
    if (const FileOpen opened = open_for_reading(path, file); opened != FileOpen::ok) {
        error = (opened == FileOpen::cannot_open ? "cannot open book " : "cannot read book ") + path;
        return false;
    }
    Book read;
    size_t overlong = 0;
    if (is_pgn(path)) {
        PgnReader pgn(read);
        size_t seen = 0;  // overlong lines already accounted for
        auto passed_over = [&] {
            // A line too long to keep lost part of a game, most likely its end too (a game on
            // one line): that game is skipped, and the next line starts afresh.
            if (overlong != seen) {
                pgn.started = pgn.bad = true;
                pgn.finish();
                pgn.inComment = false;
            }
            seen = overlong;
        };
        read_lines(file, MAX_PGN_LINE, overlong, [&](std::string_view line) {
            passed_over();
            pgn.line(without_mark(line));
        });
        passed_over();
        pgn.finish();
    } else {
        read_lines(file, MAX_EPD_LINE, overlong, [&](std::string_view line) {
            if (std::string fen = epd_fen(without_mark(line)); !fen.empty()) add_position(read, fen);
        });
    }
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
