/*
 * Orders a node's moves and learns from its quiet ones. picker_init generates the list and scores
 * each move once, by static exchange for tactical moves and by three history tables for quiet
 * ones; picker_pick then hands them out best first, and history_update writes back to the same
 * tables. Reads and writes both derive their slots from the key stack and the board, so the node's
 * own key must be on top and its position still unplayed.
 */
#include "sort.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include "worker.h"

namespace {

constexpr int HISTORY_LIMIT = 16129;  // 127 squared; three tables stay inside +-48387

constexpr int ExchangeOrder[6] = {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING};

// Every piece of either colour that attacks t through occ, sliders seen once against occ.
Bitboard attackers_of(const Position& pos, int t, Bitboard occ) {
    Bitboard rooks = pos.pieceBB[ROOK] | pos.pieceBB[QUEEN];
    Bitboard bishops = pos.pieceBB[BISHOP] | pos.pieceBB[QUEEN];
    // A white pawn attacks t from the squares a black pawn on t would attack, hence the swapped
    // colours.
    Bitboard att = (PawnAttackSet[BLACK][t] & pieces(pos, WHITE, PAWN)) |
                   (PawnAttackSet[WHITE][t] & pieces(pos, BLACK, PAWN)) |
                   (KnightAttackSet[t] & pos.pieceBB[KNIGHT]) | (KingAttackSet[t] & pos.pieceBB[KING]) |
                   (rook_attacks(t, occ) & rooks) | (bishop_attacks(t, occ) & bishops);
    return att & occ;
}

int16_t& history_entry(Worker& w, const Position& pos, Move m) {
    return w.history[pos.sideToMove][move_from(m)][move_to(m)];
}
int16_t& counter_entry(Worker& w, const Position& pos, int context, Move m) {
    return w.counterHistory[context][pos.board[move_from(m)]][move_to(m)];
}
int16_t& follow_up_entry(Worker& w, const Position& pos, int context, Move m) {
    return w.followUpHistory[context][pos.board[move_from(m)]][move_to(m)];
}

void history_add(int16_t& entry, int weight) {
    int h = entry;
    // The second term pulls the entry towards zero in proportion to its size: weight 16 takes 0 to
    // 512, then 512 to 960. The clamp is needed at high depth, where depth 23 (weight 529) alone
    // adds 16928 to an empty entry.
    h += 32 * weight - (std::abs(weight) * h) / 128;
    if (h > HISTORY_LIMIT) h = HISTORY_LIMIT;
    if (h < -HISTORY_LIMIT) h = -HISTORY_LIMIT;
    entry = int16_t(h);
}

Move* generate_picker_moves(const Position& pos, Move* list, int depth) {
    if (pos.checkers) return generate_evasions(pos, list, depth > 0);
    int us = pos.sideToMove;
    Bitboard targets = depth > 0 ? ~pos.colourBB[us] : pos.colourBB[us ^ 1];
    list = generate_piece_moves(pos, list, targets, true);
    // With depth at 0 or below, targets holds enemy pieces alone. The last rank keeps promotions
    // by a push, and the en-passant square is added because it is empty.
    Bitboard pawnTargets = targets | RankMask[us == WHITE ? 7 : 0];
    if (pos.epSquare != NO_SQUARE) pawnTargets |= square_bb(pos.epSquare);
    list = generate_pawn_moves(pos, list, pawnTargets, depth > 0);
    if (depth > 0) list = generate_castlings(pos, list);
    return list;
}

}  // namespace

int see(const Position& pos, Move m) {
    int f = move_from(m), t = move_to(m);
    // Castling is stored as the king taking its own rook: it wins nothing, and the king's
    // path is already known to be safe.
    if (pos.colourBB[pos.sideToMove] & square_bb(t)) return 0;

    // Lifting the mover first lets a slider behind it join the exchange.
    Bitboard occ = occupancy(pos) & ~square_bb(f);
    int gain[34];
    gain[0] = PieceValue[pos.board[t]];
    int onTarget = pos.board[f];
    if (onTarget == PAWN) {
        if (t == pos.epSquare) {
            // The captured pawn stands one rank behind t, so it is lifted here and its value set
            // separately.
            occ &= ~square_bb(pos.sideToMove == WHITE ? t - 8 : t + 8);
            gain[0] = PieceValue[PAWN];
        } else if (move_promotion(m) != NB_PIECE) {
            gain[0] = wrap_add(gain[0], wrap_sub(PieceValue[move_promotion(m)], PieceValue[PAWN]));
            onTarget = move_promotion(m);
        }
    }
    if (!(pos.enemyAttacks & square_bb(t))) return gain[0];

    Bitboard att = attackers_of(pos, t, occ);
    int side = pos.sideToMove ^ 1;
    int k = 0;
    while (att & pos.colourBB[side]) {
        Bitboard mine = att & pos.colourBB[side];
        int type = PAWN;
        for (int candidate : ExchangeOrder) {
            if (mine & pos.pieceBB[candidate]) {
                type = candidate;
                break;
            }
        }
        Bitboard from = square_bb(lsb(mine & pos.pieceBB[type]));
        occ &= ~from;
        att &= ~from;
        // Balance for the side now capturing, if the exchange stopped after this capture. Each
        // pass removes one attacker and adds none, so the loop ends.
        gain[k + 1] = wrap_sub(PieceValue[onTarget], gain[k]);
        onTarget = type;
        ++k;
        side ^= 1;
    }
    // Works back from the last capture, letting either side decline to go on. With a pawn at 100
    // and a rook at 500, a rook taking a pawn guarded by a pawn has gains 100 and 400, so the
    // result is min(100, -400) = -400.
    for (int j = k; j >= 1; --j) gain[j - 1] = std::min(gain[j - 1], wrap_sub(0, gain[j]));
    return gain[0];
}

bool is_tactical(const Position& pos, Move m) {
    int f = move_from(m), t = move_to(m);
    // Tests the opponent's pieces only, so castling, stored as king takes own rook, counts as
    // quiet.
    if (pos.colourBB[pos.sideToMove ^ 1] & square_bb(t)) return true;
    return pos.board[f] == PAWN && (t == pos.epSquare || move_promotion(m) != NB_PIECE);
}

int move_context(const KeyStack& ks, int back) {
    int n = ks.count;
    if (n < back + 1) return 0;
    // Neighbouring keys differ only by what the move between them changed, so their XOR identifies
    // that move; ten bits of it index the tables, and different moves may share a slot. With five
    // keys, back 1 uses keys 3 and 4, back 2 uses keys 2 and 3.
    return int((ks.keys[n - back - 1] ^ ks.keys[n - back]) & 1023);
}

void picker_init(Worker& w, MovePicker& mp, const Position& pos, int depth, Move hashMove) {
    mp.count = uint64_t(generate_picker_moves(pos, mp.moves, depth) - mp.moves);
    mp.next = 0;
    int last = move_context(w.key_stack, 1);
    int previous = move_context(w.key_stack, 2);
    for (uint64_t i = 0; i < mp.count; ++i) {
        Move m = mp.moves[i];
        // A hash move that was not generated matches nothing here, so it is never handed out.
        if (m == hashMove) {
            mp.scores[i] = INT32_MAX;
        } else if (is_tactical(pos, m)) {
            int s = see(pos, m);
            // Quiet scores stay within 48387 either way, so an exchange of 0 becomes 48388, above
            // them all, and -1 becomes -48389, below them all.
            mp.scores[i] = s >= 0 ? wrap_add(s, SORT_BAND) : wrap_sub(s, SORT_BAND);
        } else {
            mp.scores[i] = history_entry(w, pos, m) + counter_entry(w, pos, last, m) +
                           follow_up_entry(w, pos, previous, m);
        }
    }
}

// One step of a selection sort, so a cutoff saves ordering the rest. The caller must check next <
// count first.
Move picker_pick(MovePicker& mp) {
    uint64_t best = mp.next;
    for (uint64_t i = mp.next + 1; i < mp.count; ++i)
        if (mp.scores[i] > mp.scores[best]) best = i;
    std::swap(mp.moves[best], mp.moves[mp.next]);
    std::swap(mp.scores[best], mp.scores[mp.next]);
    return mp.moves[mp.next++];
}

int32_t picker_exchange(const MovePicker& mp, const Position& pos) {
    Move m = mp.moves[mp.next - 1];
    int32_t score = mp.scores[mp.next - 1];
    // Tactical scores carry their exchange value inside the band offset; the hash move
    // and quiet moves have to work it out.
    if (is_tactical(pos, m) && score != INT32_MAX)
        return score < SORT_BAND ? wrap_add(score, SORT_BAND) : wrap_sub(score, SORT_BAND);
    return see(pos, m);
}

Move picker_next(MovePicker& mp, const Position& pos, int32_t& exchange) {
    Move m = picker_pick(mp);
    exchange = picker_exchange(mp, pos);
    return m;
}

void history_update(Worker& w, const Position& pos, Move best, const Move* quiets, int quietCount, int depth) {
    int bonus = depth * depth;
    // Depth 6 gives the best move 36 and the others -19; the extra 1 keeps the penalty nonzero at
    // depth 1.
    int malus = -(depth * depth / 2 + 1);
    int last = move_context(w.key_stack, 1);
    int previous = move_context(w.key_stack, 2);
    for (int i = 0; i < quietCount; ++i) {
        Move q = quiets[i];
        int weight = q == best ? bonus : malus;
        history_add(history_entry(w, pos, q), weight);
        history_add(counter_entry(w, pos, last, q), weight);
        history_add(follow_up_entry(w, pos, previous, q), weight);
    }
}
