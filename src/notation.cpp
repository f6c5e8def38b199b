// Move text: castling is held as the king taking its own rook, whatever the notation.
#include "notation.h"
#include <cstring>
#include "gen.h"
#include "position.h"

namespace {

constexpr const char* PromotionLetters = "nbrqkp.";

// An ordinary move cannot end on a piece of its own side, so a king doing so marks castling
// without any extra bit in the move.
bool is_castling(const Position& pos, Move m) {
    return pos.board[move_from(m)] == KING && (pos.colourBB[pos.sideToMove] & square_bb(move_to(m)));
}

// The generated castling whose king lands on `to`, or 0.
Move castling_onto(const Position& pos, int from, int to) {
    // Castling out of check is illegal, so a king in check has no candidates.
    if (pos.checkers) return 0;
    Move list[4];
    Move* end = generate_castlings(pos, list);
    // With the king on e1 and its rook on h1, castling_king_to(4, 7) gives 6, so "e1g1" finds the
    // stored move e1 to h1.
    for (Move* m = list; m < end; m++)
        if (move_from(*m) == from && castling_king_to(from, move_to(*m)) == to &&
            move_is_legal(pos, pinned_pieces(pos), *m))
            return *m;
    return 0;
}

}  // namespace

void move_to_text(const Position& pos, Move m, char* buffer, bool chess960) {
    if (m == 0) {
        std::strcpy(buffer, "0000");
        return;
    }
    int from = move_from(m), to = move_to(m);
    if (!chess960 && is_castling(pos, m)) to = castling_king_to(from, to);
    square_to_text(from, buffer);
    square_to_text(to, buffer + 2);
    // The top four bits index the letters: e7e8 with 3 there writes 'q'. From 0x6000 up there is
    // no promotion, and a terminator takes the letter's place.
    buffer[4] = m <= 0x5FFF ? PromotionLetters[move_promotion(m)] : 0;
    buffer[5] = 0;
}

Move move_from_text(const Position& pos, const char* text, bool chess960) {
    // Looking at six characters at most is enough to tell a token that is too long from one of
    // four or five.
    size_t length = strnlen(text, 6);
    if (length < 4 || length > 5) return 0;
    std::string_view token(text, length);
    int from = square_from_text(token), to = square_from_text(token.substr(2));
    if (from == NO_SQUARE || to == NO_SQUARE) return 0;
    int promotion = NB_PIECE;
    if (length == 5) {
        const char* hit = text[4] ? std::strchr(PromotionLetters, text[4]) : nullptr;
        // The letters after 'q' exist for writing only; a pawn cannot become a king or a pawn.
        if (!hit || hit - PromotionLetters > QUEEN) return 0;
        promotion = int(hit - PromotionLetters);
    }
    // A legal castling wins over a plain king step to the same square. If none fits, the text
    // stands as written, which also lets through the king taking its own rook.
    if (!chess960 && pos.board[from] == KING && (pieces(pos, pos.sideToMove, KING) & square_bb(from)) &&
        promotion == NB_PIECE) {
        if (Move castling = castling_onto(pos, from, to)) return castling;
    }
    return make_move(from, to, promotion);
}

Move move_parse_legal(const Position& pos, const char* text, bool chess960) {
    Move m = move_from_text(pos, text, chess960);
    if (!m) return 0;
    Move list[MAX_MOVES];
    int n = generate_legal(pos, list);
    // All 16 bits must agree, the promotion included.
    for (int i = 0; i < n; i++)
        if (list[i] == m) return m;
    return 0;
}

Move move_from_san(const Position& pos, std::string_view san) {
    while (!san.empty() && std::string_view("+#!?").find(san.back()) != std::string_view::npos) san.remove_suffix(1);
    Move list[MAX_MOVES];
    const int n = generate_legal(pos, list);
    if (san == "O-O" || san == "0-0" || san == "O-O-O" || san == "0-0-0") {
        const bool kingSide = san.size() == 3;
        // The king side is where the rook's square number is above the king's, wherever the two
        // started.
        for (int i = 0; i < n; i++)
            if (is_castling(pos, list[i]) && (move_to(list[i]) > move_from(list[i])) == kingSide) return list[i];
        return 0;
    }
    // The piece letters in the order of the piece types.
    const std::string_view letters = "NBRQK";
    int type = PAWN, promotion = NB_PIECE;
    // Only capitals count as pieces, so "bxc4" stays a pawn move from the b file.
    if (!san.empty() && letters.find(san[0]) != std::string_view::npos) {
        type = int(letters.find(san[0]));
        san.remove_prefix(1);
    }
    if (type == PAWN && !san.empty() && letters.substr(0, 4).find(san.back()) != std::string_view::npos) {
        promotion = int(letters.find(san.back()));
        san.remove_suffix(1);
        if (!san.empty() && san.back() == '=') san.remove_suffix(1);
    }
    // The target is read from the end, since what precedes it varies: "Nbd7" leaves "b", which
    // becomes file 1.
    const int to = san.size() >= 2 ? square_from_text(san.substr(san.size() - 2)) : NO_SQUARE;
    if (to == NO_SQUARE) return 0;
    san.remove_suffix(2);
    int file = -1, rank = -1;
    for (char c : san) {
        if (c >= 'a' && c <= 'h') file = c - 'a';
        else if (c >= '1' && c <= '8') rank = c - '1';
        else if (c != 'x' && c != '-') return 0;
    }
    Move found = 0;
    for (int i = 0; i < n; i++) {
        const Move m = list[i];
        const int from = move_from(m);
        // Castling is passed over because its target is the rook's square: "Kh1" must not castle
        // with a rook on h1.
        if (is_castling(pos, m) || pos.board[from] != type || move_to(m) != to || move_promotion(m) != promotion ||
            (file >= 0 && from % 8 != file) || (rank >= 0 && from / 8 != rank))
            continue;
        // A second match means the token is ambiguous, so neither move is chosen.
        if (found) return 0;
        found = m;
    }
    return found;
}
