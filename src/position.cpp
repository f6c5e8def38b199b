// The board record: Zobrist keys, FEN reading and writing, derived sets, making moves.
#include "position.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

uint64_t ZobristPiece[2][6][64], ZobristCastling[64], ZobristEnPassant[65], ZobristTurn;

uint64_t splitmix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {

// Adds or removes the bitboard bits and keys of one piece; both edits are toggles.
inline void toggle(Position& p, int c, int t, int s) {
    Bitboard b = square_bb(s);
    p.colourBB[c] ^= b;
    p.pieceBB[t] ^= b;
    uint64_t z = ZobristPiece[c][t][s];
    p.key ^= z;
    if (t >= KING) p.pawnKingKey ^= z;
}

inline void put(Position& p, int c, int t, int s) {
    toggle(p, c, t, s);
    p.board[s] = uint8_t(t);
    p.pstScore += PieceSquare[c][t][s];
    if (t < KING) p.pieceMaterial[c] = wrap_add(p.pieceMaterial[c], PieceValue[t]);
}

inline void remove(Position& p, int c, int t, int s) {
    toggle(p, c, t, s);
    p.board[s] = NB_PIECE;
    p.pstScore -= PieceSquare[c][t][s];
    if (t < KING) p.pieceMaterial[c] = wrap_sub(p.pieceMaterial[c], PieceValue[t]);
}

// Moves a piece between two different squares: one toggle of both bits and keys.
inline void shift_piece(Position& p, int c, int t, int from, int to) {
    Bitboard b = square_bb(from) | square_bb(to);
    p.colourBB[c] ^= b;
    p.pieceBB[t] ^= b;
    uint64_t z = ZobristPiece[c][t][from] ^ ZobristPiece[c][t][to];
    p.key ^= z;
    if (t >= KING) p.pawnKingKey ^= z;
    p.board[from] = NB_PIECE;
    p.board[to] = uint8_t(t);
    p.pstScore += PieceSquare[c][t][to] - PieceSquare[c][t][from];
}

// Copied in 32-byte chunks with the tail word by word: explicit, so the compiler neither calls
// memcpy nor tests for overlap.
inline void copy_record(Position& to, const Position& from) {
    using Chunk = uint64_t __attribute__((vector_size(32), aligned(8)));
    constexpr size_t whole = sizeof(Position) / 32 * 32;
    static_assert(sizeof(Position) % 8 == 0);
    char* d = reinterpret_cast<char*>(&to);
    const char* s = reinterpret_cast<const char*>(&from);
    for (size_t i = 0; i < whole; i += 32) {
        Chunk c;
        std::memcpy(&c, s + i, 32);
        std::memcpy(d + i, &c, 32);
    }
    for (size_t i = whole; i < sizeof(Position); i += 8) std::memcpy(d + i, s + i, 8);
}

constexpr int MAX_FIELDS = 6;

// Splits at runs of spaces; returns the number of fields found (at most MAX_FIELDS).
int split_fields(const char* text, std::string_view fields[MAX_FIELDS]) {
    std::string_view rest(text);
    int n = 0;
    while (n < MAX_FIELDS) {
        size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) break;
        rest.remove_prefix(begin);
        size_t end = std::min(rest.find(' '), rest.size());
        fields[n++] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    return n;
}

int first_rank(int c) { return c == WHITE ? 0 : 7; }

int piece_index(char ch, int c) {
    const char* hit = ch ? std::strchr(PieceLetters[c], ch) : nullptr;
    return hit && *hit != '.' ? int(hit - PieceLetters[c]) : NB_PIECE;
}

void read_placement(Position& p, std::string_view field) {
    int rank = 7, file = 0;
    for (char ch : field) {
        if (ch >= '1' && ch <= '8') {
            file = std::min(8, file + (ch - '0'));
        } else if (ch == '/') {
            if (rank == 0) break;
            rank--;
            file = 0;
        } else {
            int c = ch >= 'a' && ch <= 'z' ? BLACK : WHITE;
            int t = piece_index(ch, c);
            if (t == NB_PIECE || file > 7) continue;
            put(p, c, t, rank * 8 + file);
            file++;
        }
    }
}

void read_castling(Position& p, std::string_view field) {
    for (char ch : field) {
        int c = ch >= 'a' && ch <= 'z' ? BLACK : WHITE;
        char up = c == BLACK ? char(ch - 'a' + 'A') : ch;
        int r = first_rank(c);
        Bitboard rooks = pieces(p, c, ROOK) & RankMask[r];
        int s = NO_SQUARE;
        if (up == 'K' && rooks) s = msb(rooks);
        else if (up == 'Q' && rooks) s = lsb(rooks);
        else if (up >= 'A' && up <= 'H' && (rooks & square_bb(r * 8 + up - 'A'))) s = r * 8 + up - 'A';
        if (s != NO_SQUARE) p.castlingRooks ^= square_bb(s);
    }
    // Rights stand as written even when their king has left its first rank: they are part
    // of the key. The castling generator never uses them while the king is off that rank.
}

// The square behind a pawn of the side not to move that has just advanced two squares,
// with that square and the pawn's start square empty.
bool ep_square_fits(const Position& p, int ep) {
    int them = p.sideToMove ^ 1;
    int push = them == WHITE ? 8 : -8;
    if (rank_of(ep) != (them == WHITE ? 2 : 5)) return false;
    Bitboard occ = occupancy(p);
    return (pieces(p, them, PAWN) & square_bb(ep + push)) && !(occ & square_bb(ep)) && !(occ & square_bb(ep - push));
}

// Saturates well below the 32-bit limit, so a whole game of moves on top never overflows.
int read_count(std::string_view text) {
    int64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        n = std::min<int64_t>(999999999, n * 10 + (ch - '0'));
    }
    return int(n);
}

}  // namespace

void init_zobrist() {
    uint64_t state = 0;
    for (auto& colour : ZobristPiece)
        for (auto& type : colour)
            for (uint64_t& z : type) z = splitmix64(state);
    for (int i = 0; i < 64; i++) {
        ZobristCastling[i] = splitmix64(state);
        ZobristEnPassant[i] = splitmix64(state);
    }
    ZobristEnPassant[NO_SQUARE] = splitmix64(state);
    ZobristTurn = splitmix64(state);
}

void position_clear(Position& p) {
    std::memset(&p, 0, sizeof p);
    std::memset(p.board, NB_PIECE, sizeof p.board);
    p.epSquare = NO_SQUARE;
}

void position_put(Position& p, int c, int t, int s) { put(p, c, t, s); }

void position_complete(Position& p) {
    if (p.sideToMove == BLACK) p.key ^= ZobristTurn;
    for (Bitboard b = p.castlingRooks; b;) p.key ^= ZobristCastling[pop_lsb(b)];
    p.key ^= ZobristEnPassant[p.epSquare];
    position_refresh(p);
}

void position_from_fen(Position& out, const char* fen) {
    position_clear(out);
    std::string_view f[MAX_FIELDS];
    int n = split_fields(fen, f);
    if (n > 0) read_placement(out, f[0]);
    out.sideToMove = n > 1 && f[1][0] != 'w' ? BLACK : WHITE;
    if (n > 2) read_castling(out, f[2]);
    out.epSquare = n > 3 ? square_from_text(f[3]) : NO_SQUARE;
    if (out.epSquare != NO_SQUARE && !ep_square_fits(out, out.epSquare)) out.epSquare = NO_SQUARE;
    out.rule50 = n > 4 ? read_count(f[4]) : 0;
    position_complete(out);
}

namespace {

// Checks the text field by field; nullptr when it has the shape of a FEN.
const char* fen_text_problem(const std::string_view* f, int n) {
    if (n < 4) return "FEN needs placement, side to move, castling and en-passant fields";
    int ranks = 1, squares = 0;
    for (char ch : f[0]) {
        if (ch == '/') {
            if (squares != 8) return "a rank of the placement does not hold eight squares";
            ranks++;
            squares = 0;
        } else if (ch >= '1' && ch <= '8') {
            squares += ch - '0';
        } else if (piece_index(ch, WHITE) != NB_PIECE || piece_index(ch, BLACK) != NB_PIECE) {
            squares++;
        } else {
            return "the placement holds a character that is not a piece letter, digit or '/'";
        }
        if (squares > 8) return "a rank of the placement holds more than eight squares";
    }
    if (squares != 8) return "a rank of the placement does not hold eight squares";
    if (ranks != 8) return "the placement does not have eight ranks";
    if (f[1] != "w" && f[1] != "b") return "the side to move must be 'w' or 'b'";
    if (f[2] != "-")
        for (char ch : f[2])
            if (!std::strchr("KQkqABCDEFGHabcdefgh", ch)) return "the castling field holds a character other than KQkq, a file letter or '-'";
    if (f[3] != "-" && (f[3].size() != 2 || square_from_text(f[3]) == NO_SQUARE))
        return "the en-passant field is not a square or '-'";
    if (n > 4 && (f[4][0] < '0' || f[4][0] > '9')) return "the half-move clock is not a non-negative number";
    return nullptr;
}

// Promoted pieces must fit within the pawns that are missing.
bool material_possible(const Position& p, int c) {
    int pawns = popcount(pieces(p, c, PAWN));
    int extra = std::max(0, popcount(pieces(p, c, KNIGHT)) - 2) + std::max(0, popcount(pieces(p, c, BISHOP)) - 2) +
                std::max(0, popcount(pieces(p, c, ROOK)) - 2) + std::max(0, popcount(pieces(p, c, QUEEN)) - 1);
    return pawns <= 8 && extra <= 8 - pawns;
}

const char* position_problem(const Position& p, std::string_view epField) {
    if (popcount(pieces(p, WHITE, KING)) != 1 || popcount(pieces(p, BLACK, KING)) != 1)
        return "each side needs exactly one king";
    if (p.pieceBB[PAWN] & (RankMask[0] | RankMask[7])) return "a pawn stands on the first or last rank";
    if (!material_possible(p, WHITE) || !material_possible(p, BLACK))
        return "a side has more pieces than promotions could give";
    Position flipped = p;
    flipped.sideToMove ^= 1;
    position_refresh(flipped);
    if (flipped.checkers) return "the side not to move is in check";
    if (epField != "-" && p.epSquare == NO_SQUARE)
        return "the en-passant square is not behind a pawn that has just advanced two squares";
    return nullptr;
}

}  // namespace

bool position_read_fen(Position& out, const char* fen, std::string& error) {
    std::string_view f[MAX_FIELDS];
    int n = split_fields(fen, f);
    const char* why = fen_text_problem(f, n);
    Position p;
    if (!why) {
        position_from_fen(p, fen);
        why = position_problem(p, f[3]);
    }
    if (why) {
        error = why;
        return false;
    }
    out = p;
    return true;
}

void position_to_fen(const Position& p, char* buffer) {
    char* out = buffer;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int s = rank * 8 + file;
            if (p.board[s] == NB_PIECE) {
                empty++;
                continue;
            }
            if (empty) *out++ = char('0' + empty);
            empty = 0;
            *out++ = PieceLetters[colour_on(p, s)][p.board[s]];
        }
        if (empty) *out++ = char('0' + empty);
        *out++ = rank ? '/' : ' ';
    }
    *out++ = p.sideToMove == WHITE ? 'w' : 'b';
    *out++ = ' ';
    if (!p.castlingRooks) *out++ = '-';
    for (int c = WHITE; c <= BLACK; c++) {
        Bitboard rooks = p.castlingRooks & p.colourBB[c] & RankMask[first_rank(c)];
        if (!rooks) continue;
        Bitboard king = pieces(p, c, KING);
        int k = king ? lsb(king) : 0;
        Bitboard below = square_bb(k) - 1;
        if (rooks & ~below & ~square_bb(k)) *out++ = c == WHITE ? 'K' : 'k';
        if (rooks & below) *out++ = c == WHITE ? 'Q' : 'q';
    }
    *out++ = ' ';
    square_to_text(p.epSquare, out);
    out += std::strlen(out);
    std::snprintf(out, 12, " %d", p.rule50);
}

Bitboard pinned_pieces(const Position& p) {
    int us = p.sideToMove, them = us ^ 1;
    Bitboard king = pieces(p, us, KING);
    if (!king) return 0;
    int k = lsb(king);
    Bitboard theirs = p.colourBB[them];
    // Entry 0 of a square's block is its attack set on an empty board.
    Bitboard candidates = (RookStorage[RookAttacks[k]] & theirs & (p.pieceBB[ROOK] | p.pieceBB[QUEEN])) |
                          (BishopStorage[BishopAttacks[k]] & theirs & (p.pieceBB[BISHOP] | p.pieceBB[QUEEN]));
    Bitboard occ = occupancy(p), pinned = 0;
    while (candidates) {
        int s = pop_lsb(candidates);
        Bitboard between = LineSegment[k][s] & occ & ~square_bb(k) & ~square_bb(s);
        if (between && !(between & (between - 1))) pinned |= between & p.colourBB[us];
    }
    return pinned;
}

namespace {

// Only positions in check need it; out of line, it leaves the attack loops their registers.
[[gnu::noinline]] Bitboard checkers_of(const Position& p) {
    int us = p.sideToMove, k = king_square(p, us);
    Bitboard occ = occupancy(p);
    return p.colourBB[us ^ 1] & ((PawnAttackSet[us][k] & p.pieceBB[PAWN]) | (KnightAttackSet[k] & p.pieceBB[KNIGHT]) |
                                 (KingAttackSet[k] & p.pieceBB[KING]) |
                                 (rook_attacks(k, occ) & (p.pieceBB[ROOK] | p.pieceBB[QUEEN])) |
                                 (bishop_attacks(k, occ) & (p.pieceBB[BISHOP] | p.pieceBB[QUEEN])));
}

// Inlined into making a move, where it costs most.
[[gnu::always_inline]] inline void refresh_derived(Position& p) {
    int us = p.sideToMove, them = us ^ 1;
    Bitboard ourKing = pieces(p, us, KING);
    Bitboard occ = occupancy(p) ^ ourKing;
    Bitboard theirs = p.colourBB[them];
    Bitboard attacks = pawn_attacks(them, theirs & p.pieceBB[PAWN]);
    for (Bitboard b = theirs & p.pieceBB[KNIGHT]; b;) attacks |= KnightAttackSet[pop_lsb(b)];
    for (Bitboard b = theirs & (p.pieceBB[ROOK] | p.pieceBB[QUEEN]); b;) attacks |= rook_attacks(pop_lsb(b), occ);
    for (Bitboard b = theirs & (p.pieceBB[BISHOP] | p.pieceBB[QUEEN]); b;) attacks |= bishop_attacks(pop_lsb(b), occ);
    if (Bitboard king = theirs & p.pieceBB[KING]) attacks |= KingAttackSet[lsb(king)];
    p.enemyAttacks = attacks;
    p.checkers = attacks & ourKing ? checkers_of(p) : 0;
}

}  // namespace

void position_refresh(Position& p) { refresh_derived(p); }

namespace {

// The rare moves, kept out of line so the common path stays short: castling, en passant
// and promotion.
[[gnu::noinline]] void play_special(Position& p, const Position& before, int piece, Move m) {
    int us = before.sideToMove, them = us ^ 1, f = move_from(m), t = move_to(m);
    if (piece == KING) {  // castling: the rook went with the capture step
        remove(p, us, KING, f);
        put(p, us, KING, castling_king_to(f, t));
        put(p, us, ROOK, castling_rook_to(f, t));
        return;
    }
    p.rule50 = 0;
    int push = us == WHITE ? 8 : -8;
    if (t == before.epSquare) remove(p, them, PAWN, t - push);
    if (rank_of(t) == 0 || rank_of(t) == 7) {
        int promotion = move_promotion(m) <= QUEEN ? move_promotion(m) : QUEEN;
        remove(p, us, PAWN, f);
        put(p, us, promotion, t);
    } else {
        shift_piece(p, us, PAWN, f, t);
    }
}

}  // namespace

void position_play(Position& after, const Position& before, Move m) {
    int f = move_from(m), t = move_to(m), piece = before.board[f];
    if (piece == NB_PIECE) [[unlikely]] {  // not a move of this position: pass rather than corrupt the board
        position_pass(after, before);
        return;
    }
    // The two records never overlap; saying so spares the compiler re-reading `before`.
    Position* __restrict p = &after;
    const Position* __restrict b = &before;
    int captured = b->board[t];
    copy_record(*p, *b);
    p->sideToMove = b->sideToMove ^ 1;
    p->rule50 = b->rule50 + 1;
    p->epSquare = NO_SQUARE;
    // A rook that moves or is taken loses its right; a king's move takes both.
    p->castlingRooks = b->castlingRooks & ~(square_bb(f) | square_bb(t));
    if (captured != NB_PIECE) {
        p->rule50 = 0;
        remove(*p, colour_on(*b, t), captured, t);
    }
    constexpr Bitboard LastRanks = 0xFF000000000000FFULL;
    int us = b->sideToMove;
    if (piece < KING) {
        shift_piece(*p, us, piece, f, t);
    } else if (piece == PAWN && t != b->epSquare && !(square_bb(t) & LastRanks)) {
        p->rule50 = 0;
        // After a double step, the square passed over is kept only if an enemy pawn could take there.
        int passed = (f + t) / 2;
        if ((f ^ t) == 16 && (pieces(*b, us ^ 1, PAWN) & PawnAttackSet[us][passed])) p->epSquare = passed;
        shift_piece(*p, us, PAWN, f, t);
    } else if (piece == KING) {
        p->castlingRooks &= ~RankMask[first_rank(us)];
        if (b->colourBB[us] & square_bb(t)) play_special(*p, *b, piece, m);
        else shift_piece(*p, us, KING, f, t);
    } else {
        play_special(*p, *b, piece, m);
    }
    uint64_t key = p->key ^ ZobristTurn ^ ZobristEnPassant[b->epSquare] ^ ZobristEnPassant[p->epSquare];
    for (Bitboard lost = b->castlingRooks ^ p->castlingRooks; lost;) key ^= ZobristCastling[pop_lsb(lost)];
    p->key = key;
    refresh_derived(*p);
}

void position_pass(Position& after, const Position& before) {
    after = before;
    after.epSquare = NO_SQUARE;
    after.sideToMove ^= 1;
    after.key ^= ZobristTurn ^ ZobristEnPassant[before.epSquare] ^ ZobristEnPassant[NO_SQUARE];
    position_refresh(after);
}
