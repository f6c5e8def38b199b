// The endgame tables in the search: which nodes probe, the root's moves that keep the result.
#pragma once
#include <cstdint>
#include "position.h"
#include "score.h"

struct Worker;

// The most pieces a position of this search may have to be probed: the SyzygyProbeLimit
// option within what the tables cover; 0 when no tables are loaded (nothing is probed).
extern int tb_pieces;
// After the tables or SyzygyProbeLimit change.
void tb_refresh_pieces();

// Inside the search: a position reached by a zeroing move (clock 0), without castling
// rights, with few enough pieces, at a depth of at least SyzygyProbeDepth.
inline bool tb_probes(const Position& pos, int depth, int probeDepth) {
    return tb_pieces > 0 && pos.rule50 == 0 && !pos.castlingRooks && depth >= probeDepth &&
           popcount(occupancy(pos)) <= tb_pieces;
}
// The node's score from the tables, counted as a hit of the worker; false when the tables
// cannot tell. A draw (and with Syzygy50MoveRule a cursed win or a blessed loss) is `draw`.
bool tb_node_score(Worker& w, const Position& pos, int ply, int draw, int& score);

// Before a search: sets `tb_pieces` and, when the root is in the tables, keeps to the root
// moves that keep its result (ranked by their distance to the next zeroing move, under the
// fifty-move rule as Syzygy50MoveRule says) as if "go searchmoves" had named them.
void tb_prepare_root();
// The score a report shows: a root result from the tables in place of a search score that
// is not a mate.
int tb_shown_score(int score);
// The probes of all threads in this search (root ranking included).
uint64_t tb_hits_total();
