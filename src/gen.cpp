// Move generators over caller-chosen target sets, the legality test and perft.
#include "gen.h"

namespace {

// Moves go into an array the caller owns, and each generator returns the new end so that calls
// chain; nothing here checks the room left. generate_all picks evasions or the ordinary generators
// by pos.checkers, and generate_legal filters the result through move_is_legal. King steps are
// held to squares outside pos.enemyAttacks when generated, which leaves pins, en passant and
// castling to that test. count_legal reaches the same total from the bitboards alone and serves
// perft's last ply, so a change to a move rule belongs in both paths.
constexpr Bitboard NotAFile = ~Bitboard(0x0101010101010101), NotHFile = ~Bitboard(0x8080808080808080);

// Shifting by a negative count is undefined in C++, hence the two branches. Files wrap: a pawn on
// a2 (8) shifted by 7 lands on h2 (15), so callers mask off the edge file before a diagonal shift.
inline Bitboard shift_by(Bitboard b, int delta) { return delta > 0 ? b << delta : b >> -delta; }

// One move per square of `destinations`, each from the square `delta` behind it.
inline Move* emit_shifted(Move* list, Bitboard destinations, int delta) {
    while (destinations) {
        int to = pop_lsb(destinations);
        *list++ = make_move(to - delta, to);
    }
    return list;
}

inline Move* emit_from(Move* list, int from, Bitboard destinations) {
    while (destinations) *list++ = make_move(from, pop_lsb(destinations));
    return list;
}

inline Move* emit_promotions(Move* list, int from, int to, bool subPromotions) {
    *list++ = make_move(from, to, QUEEN);
    if (subPromotions) {
        *list++ = make_move(from, to, ROOK);
        *list++ = make_move(from, to, BISHOP);
        *list++ = make_move(from, to, KNIGHT);
    }
    return list;
}

}  // namespace

Move* generate_pawn_moves(const Position& pos, Move* list, Bitboard targets, bool subPromotions) {
    int us = pos.sideToMove;
    bool white = us == WHITE;
    int push = white ? 8 : -8, towardsA = white ? 7 : -9, towardsH = white ? 9 : -7;
    Bitboard occ = occupancy(pos);
    // The en-passant square is empty, so it has to be added to the enemy's pieces by hand. It
    // still passes through `targets`: a caller that leaves it out gets no en-passant capture.
    Bitboard captures = pos.colourBB[us ^ 1] | (pos.epSquare != NO_SQUARE ? square_bb(pos.epSquare) : 0);
    captures &= targets;
    Bitboard quiet = targets & ~occ;
    Bitboard pawns = pieces(pos, us, PAWN);
    Bitboard seventh = RankMask[white ? 6 : 1];
    Bitboard p = pawns & ~seventh;

    list = emit_shifted(list, shift_by(p & NotAFile, towardsA) & captures, towardsA);
    list = emit_shifted(list, shift_by(p & NotHFile, towardsH) & captures, towardsH);
    list = emit_shifted(list, shift_by(p, push) & quiet, push);
    // The square stepped over must be empty but need not be a target: with only e4 in `targets`,
    // as when blocking a check there, e2-e4 is still found although e3 is not wanted.
    Bitboard once = shift_by(p & RankMask[white ? 1 : 6], push) & ~occ;
    list = emit_shifted(list, shift_by(once, push) & quiet, 2 * push);

    for (Bitboard b = pawns & seventh; b;) {
        int from = pop_lsb(b);
        Bitboard destinations = (PawnAttackSet[us][from] & captures) | (square_bb(from + push) & quiet);
        while (destinations) list = emit_promotions(list, from, pop_lsb(destinations), subPromotions);
    }
    return list;
}

// Own pieces are not masked out here, so `targets` must exclude them. A queen is visited by both
// slider loops, once for its ranks and files and once for its diagonals, and these never share a
// square, so no move appears twice.
Move* generate_piece_moves(const Position& pos, Move* list, Bitboard targets, bool kingMoves) {
    int us = pos.sideToMove;
    Bitboard ours = pos.colourBB[us], occ = occupancy(pos);
    if (kingMoves) {
        int k = king_square(pos, us);
        // move_is_legal passes ordinary king steps untested, so this mask alone keeps the king off
        // attacked squares.
        list = emit_from(list, k, KingAttackSet[k] & targets & ~pos.enemyAttacks);
    }
    for (Bitboard b = ours & pos.pieceBB[KNIGHT]; b;) {
        int from = pop_lsb(b);
        list = emit_from(list, from, KnightAttackSet[from] & targets);
    }
    for (Bitboard b = ours & (pos.pieceBB[ROOK] | pos.pieceBB[QUEEN]); b;) {
        int from = pop_lsb(b);
        list = emit_from(list, from, rook_attacks(from, occ) & targets);
    }
    for (Bitboard b = ours & (pos.pieceBB[BISHOP] | pos.pieceBB[QUEEN]); b;) {
        int from = pop_lsb(b);
        list = emit_from(list, from, bishop_attacks(from, occ) & targets);
    }
    return list;
}

Move* generate_castlings(const Position& pos, Move* list) {
    int us = pos.sideToMove;
    int k = king_square(pos, us);
    Bitboard occ = occupancy(pos);
    for (Bitboard b = pos.castlingRooks & pos.colourBB[us]; b;) {
        int rook = pop_lsb(b);
        if ((rook ^ k) & 56) continue;  // a right kept from the FEN while the king stands off its rank
        Bitboard kingPath = LineSegment[k][castling_king_to(k, rook)];
        Bitboard paths = (kingPath | LineSegment[rook][castling_rook_to(k, rook)]) & occ;
        // Equality demands that king and rook are the only pieces on either path, even where one
        // stands in the other's way. For e1 and h1 going to g1 and f1, that leaves f1 and g1
        // empty. The move is written as the king taking its own rook; a pinned rook is left to
        // move_is_legal.
        if (paths == (square_bb(k) | square_bb(rook)) && !(kingPath & pos.enemyAttacks))
            *list++ = make_move(k, rook);
    }
    return list;
}

// Needs at least one checker, since lsb is taken of the set. King steps come first, as they answer
// every kind of check.
Move* generate_evasions(const Position& pos, Move* list, bool subPromotions) {
    int us = pos.sideToMove;
    Bitboard ours = pos.colourBB[us];
    int k = king_square(pos, us);
    list = emit_from(list, k, KingAttackSet[k] & ~ours & ~pos.enemyAttacks);
    // Clearing the lowest bit leaves something only when two pieces give check, and then no
    // capture or block can meet both.
    if (pos.checkers & (pos.checkers - 1)) return list;
    int c = lsb(pos.checkers);
    int checker = pos.board[c];
    Bitboard targets = checker == KNIGHT || checker == PAWN ? square_bb(c) : LineSegment[k][c];
    // Piece moves are generated before the en-passant square joins `targets` below; the other way
    // round, a knight or slider could go there without ending the check.
    list = generate_piece_moves(pos, list, targets & ~ours, false);
    // Only the pawn that has just advanced two squares can be taken en passant; a FEN may pair
    // an en-passant square with a check by another pawn, and that capture leaves the check.
    int pushed = pos.epSquare + (us == WHITE ? -8 : 8);
    // With White to move and d6 (43) as en-passant square, the pushed pawn is on d5 (35), and the
    // capture counts as an evasion only if that pawn is the checker.
    if (checker == PAWN && pos.epSquare != NO_SQUARE && c == pushed) targets |= square_bb(pos.epSquare);
    return generate_pawn_moves(pos, list, targets, subPromotions);
}

// Expects a move from the generators above and the `pinned` set of the same position; it does not
// test whether the piece can move that way.
bool move_is_legal(const Position& pos, Bitboard pinned, Move m) {
    int us = pos.sideToMove;
    int f = move_from(m), t = move_to(m);
    int piece = pos.board[f];
    // A king move onto an own piece is castling. With king c1, rook b1 and an enemy rook on a1,
    // the rook would jump to d1 and open the king to a1, which the pin reveals.
    if (piece == KING) return !(pos.colourBB[us] & square_bb(t)) || !(pinned & square_bb(t));
    int k = king_square(pos, us);
    if ((pinned & square_bb(f)) && !(LineRay[k][f] & square_bb(t))) return false;
    if (piece == PAWN && t == pos.epSquare) {
        int push = us == WHITE ? 8 : -8;
        // En passant empties two squares at once, which a pin test on the capturer alone misses.
        // For e5xd6, e5 and d5 are cleared and d6 is filled; with the king on a5 and an enemy rook
        // on h5, the rank is then open.
        Bitboard occ = (occupancy(pos) ^ square_bb(f) ^ square_bb(t - push)) | square_bb(t);
        Bitboard theirs = pos.colourBB[us ^ 1];
        if (rook_attacks(k, occ) & theirs & (pos.pieceBB[ROOK] | pos.pieceBB[QUEEN])) return false;
        if (bishop_attacks(k, occ) & theirs & (pos.pieceBB[BISHOP] | pos.pieceBB[QUEEN])) return false;
    }
    return true;
}

Move* generate_all(const Position& pos, Move* list) {
    if (pos.checkers) return generate_evasions(pos, list, true);
    Bitboard targets = ~pos.colourBB[pos.sideToMove];
    list = generate_pawn_moves(pos, list, targets, true);
    list = generate_piece_moves(pos, list, targets, true);
    return generate_castlings(pos, list);
}

int generate_legal(const Position& pos, Move* list) {
    Bitboard pinned = pinned_pieces(pos);
    Move* end = generate_all(pos, list);
    // Without a pin or an en-passant square every generated move is legal.
    if (!pinned && pos.epSquare == NO_SQUARE) return int(end - list);
    int n = 0;
    // Filters in place: n never runs ahead of m, so no unread move is overwritten and the order is
    // kept.
    for (Move* m = list; m < end; m++)
        if (move_is_legal(pos, pinned, *m)) list[n++] = *m;
    return n;
}

namespace {

// The legal moves of `pawns` (en passant aside) that land on `allowed`; a promotion counts four.
inline int count_pawn_moves(const Position& pos, Bitboard pawns, Bitboard allowed) {
    bool white = pos.sideToMove == WHITE;
    int push = white ? 8 : -8, towardsA = white ? 7 : -9, towardsH = white ? 9 : -7;
    Bitboard occ = occupancy(pos);
    Bitboard captures = pos.colourBB[pos.sideToMove ^ 1] & allowed, quiet = allowed & ~occ;
    auto single_steps = [&](Bitboard p) {
        // Each direction is counted apart because two pawns may take on the same square: c4 and e4
        // both capturing d5 are two moves, where a joined set would show one.
        return popcount(shift_by(p & NotAFile, towardsA) & captures) + popcount(shift_by(p & NotHFile, towardsH) & captures) +
               popcount(shift_by(p, push) & quiet);
    };
    Bitboard seventh = RankMask[white ? 6 : 1];
    Bitboard once = shift_by(pawns & RankMask[white ? 1 : 6], push) & ~occ;
    return single_steps(pawns & ~seventh) + 4 * single_steps(pawns & seventh) + popcount(shift_by(once, push) & quiet);
}

}  // namespace

int count_legal(const Position& pos) {
    int us = pos.sideToMove;
    Bitboard ours = pos.colourBB[us], occ = occupancy(pos);
    int k = king_square(pos, us);
    int n = popcount(KingAttackSet[k] & ~ours & ~pos.enemyAttacks);
    // With no checker this is 0 and counting goes on; in double check the king's steps are the
    // whole answer.
    if (pos.checkers & (pos.checkers - 1)) return n;
    Bitboard pinned = pinned_pieces(pos);
    // The en-passant square is kept in a set of its own, so that when it answers a check it is
    // open to pawn captures and not to the pieces counted from `targets`.
    Bitboard targets = ~ours, epTargets = targets;
    if (pos.checkers) {
        int c = lsb(pos.checkers);
        int checker = pos.board[c];
        targets = checker == KNIGHT || checker == PAWN ? square_bb(c) : LineSegment[k][c] & ~ours;
        // As in generate_evasions: of a checking pawn, only the one that has just advanced two squares.
        int pushed = pos.epSquare + (us == WHITE ? -8 : 8);
        epTargets = targets | (checker == PAWN && c == pushed ? square_bb(pos.epSquare) : 0);
    } else {
        for (Bitboard b = pos.castlingRooks & ours; b;) {
            int rook = pop_lsb(b);
            if ((rook ^ k) & 56) continue;
            Bitboard kingPath = LineSegment[k][castling_king_to(k, rook)];
            Bitboard paths = (kingPath | LineSegment[rook][castling_rook_to(k, rook)]) & occ;
            // Castling is the king taking its own rook: a pinned rook leaves the king open.
            n += paths == (square_bb(k) | square_bb(rook)) && !(kingPath & pos.enemyAttacks) && !(pinned & square_bb(rook));
        }
    }
    // A pinned knight never moves; other pinned pieces keep to the line through their king.
    for (Bitboard b = ours & pos.pieceBB[KNIGHT] & ~pinned; b;) n += popcount(KnightAttackSet[pop_lsb(b)] & targets);
    for (Bitboard b = ours & (pos.pieceBB[ROOK] | pos.pieceBB[QUEEN]); b;) {
        int from = pop_lsb(b);
        // A rook pinned on a diagonal gets 0 here without a special case, as its moves never meet
        // that line again.
        Bitboard allowed = pinned & square_bb(from) ? targets & LineRay[k][from] : targets;
        n += popcount(rook_attacks(from, occ) & allowed);
    }
    for (Bitboard b = ours & (pos.pieceBB[BISHOP] | pos.pieceBB[QUEEN]); b;) {
        int from = pop_lsb(b);
        Bitboard allowed = pinned & square_bb(from) ? targets & LineRay[k][from] : targets;
        n += popcount(bishop_attacks(from, occ) & allowed);
    }
    Bitboard pawns = ours & pos.pieceBB[PAWN];
    n += count_pawn_moves(pos, pawns & ~pinned, targets);
    // Pinned pawns go one at a time because each has its own line to keep to.
    for (Bitboard b = pawns & pinned; b;) {
        int from = pop_lsb(b);
        n += count_pawn_moves(pos, square_bb(from), targets & LineRay[k][from]);
    }
    // The squares an enemy pawn would attack from the en-passant square are those our capturers
    // stand on: c5 and e5 for d6. Pinned pawns are included, since move_is_legal judges both the
    // pin and the double removal.
    if (pos.epSquare != NO_SQUARE && (epTargets & square_bb(pos.epSquare)))
        for (Bitboard b = PawnAttackSet[us ^ 1][pos.epSquare] & pawns; b;)
            n += move_is_legal(pos, pinned, make_move(pop_lsb(b), pos.epSquare));
    return n;
}

namespace {

uint64_t perft_child(const Position& pos, Move m, int depth) {
    Position child;
    position_play(child, pos, m);
    return perft(child, depth - 1);
}

}  // namespace

uint64_t perft(const Position& pos, int depth) {
    if (depth < 1) return 1;
    // The last ply is counted, not made.
    if (depth == 1) return uint64_t(count_legal(pos));
    Move list[MAX_MOVES];
    int n = generate_legal(pos, list);
    uint64_t sum = 0;
    // From the start position at depth 2, each of 20 moves leads to a count of 20 replies, 400 in
    // all.
    for (int i = 0; i < n; i++) sum += perft_child(pos, list[i], depth);
    return sum;
}

// Depth 1 gives each move a count of 1, from perft at depth 0. Below that `line` is not called. An
// empty `line` throws std::bad_function_call at the first move.
uint64_t perft_divide(const Position& pos, int depth, const std::function<void(Move, uint64_t)>& line) {
    if (depth < 1) return 1;
    Move list[MAX_MOVES];
    int n = generate_legal(pos, list);
    uint64_t sum = 0;
    for (int i = 0; i < n; i++) {
        uint64_t count = perft_child(pos, list[i], depth);
        sum += count;
        line(list[i], count);
    }
    return sum;
}
