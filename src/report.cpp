// The search report: the info lines, the best move and instability they set, and the first
// thread's completed depth.
#include "report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "endgame.h"
#include "hash.h"
#include "notation.h"
#include "position.h"
#include "state.h"
#include "timemgt.h"
#include "wdl.h"
#include "worker.h"

SearchInfo info;

// Read without the report lock: every helper reads it at each depth, and with many more
// threads than processors a helper preempted while holding the lock held up all the others.
int completed_depth() {
    return std::atomic_ref<int32_t>(info.last_depth).load(std::memory_order_relaxed);
}

// Written under the report lock, so the lock's holders may read it plainly.
static void set_completed_depth(int depth) {
    std::atomic_ref<int32_t>(info.last_depth).store(depth, std::memory_order_relaxed);
}

// The moves' texts are made against the positions they are played in (castling text
// depends on it), so the line walks two scratch positions along the variation.
static char* append_pv(char* out, const char* end, const Move* pv) {
    Position scratch[2];
    scratch[0] = root;
    for (int i = 0; pv[i] != 0 && i <= MAX_PLY; ++i) {
        const Position& here = scratch[i & 1];
        char text[6];
        move_to_text(here, pv[i], text, options.chess960);
        out += std::snprintf(out, size_t(end - out), " %s", text);
        position_play(scratch[(i + 1) & 1], here, pv[i]);
    }
    return out;
}

static int32_t seldepth_max() {
    int32_t deepest = 0;
    for (size_t i = 0; i < worker_count; ++i) deepest = std::max(deepest, worker_seldepth(workers[i]));
    return deepest;
}

static unsigned long long nodes_per_second(uint64_t nodes, int64_t elapsed) {
    return (unsigned long long)(double(nodes) * 1000.0 / double(std::max<int64_t>(elapsed, 1)));
}

// Table probes are counted only while tables are loaded; without them the lines are as before.
static void tb_hits_text(char* buffer, size_t size) {
    if (tb_pieces > 0) std::snprintf(buffer, size, " tbhits %llu", (unsigned long long)tb_hits_total());
    else buffer[0] = 0;
}

// `multipv` 0 leaves the field out (a single line); a partial report's score is a lower bound.
static void print_report(int depth, int score, uint64_t nodes, const Move* pv, int multipv, bool partial) {
    char scoreText[16], lineText[24] = "", wdlText[32], tbText[32];
    score = tb_shown_score(score);
    score_text(score, scoreText);
    tb_hits_text(tbText, sizeof tbText);
    wdl_text(score, root, wdlText);
    if (multipv > 0) std::snprintf(lineText, sizeof lineText, " multipv %d", multipv);
    const int64_t elapsed = now_ms() - info.start;
    // One buffer, one write: a "readyok" from the command loop never lands inside the line.
    char line[192 + 6 * (MAX_PLY + 1)];
    char* end = line + sizeof line;
    char* out = line + std::snprintf(line, sizeof line,
                                     "info depth %d seldepth %d%s score %s%s%s time %lld nodes %llu nps %llu "
                                     "hashfull %d%s pv",
                                     depth, seldepth_max(), lineText, scoreText, partial ? " lowerbound" : "", wdlText,
                                     (long long)elapsed, (unsigned long long)nodes,
                                     nodes_per_second(nodes, elapsed), hash_usage(), tbText);
    append_pv(out, end, pv);
    emit("%s\n", line);
}

// The reported line's first move becomes the best move; a change of it makes the time
// budget grow, a confirmation at a completed depth makes it shrink.
static void note_best_move(const Move* pv, bool partial) {
    if (pv[0] == info.best_move) {
        if (!partial) info.instability -= 0.24;
    } else {
        info.instability += 0.6 * std::pow(double(std::max<uint64_t>(options.threads, 1)), -0.08);
    }
    info.best_move = pv[0];
    info.ponder_move = pv[0] != 0 ? pv[1] : 0;
}

void search_report(int depth, int score, uint64_t nodes, const Move* pv, bool partial) {
    std::lock_guard guard(info.lock);
    if (completed_depth() >= depth) return;
    print_report(depth, score, nodes, pv, options.multiPV > 1 ? 1 : 0, partial);
    note_best_move(pv, partial);
    if (!partial) set_completed_depth(depth);
}

void search_report_lines(int depth, const RootLine* lines, int count, uint64_t nodes) {
    std::lock_guard guard(info.lock);
    if (completed_depth() >= depth) return;
    for (int i = 0; i < count; ++i) print_report(depth, lines[i].score, nodes, lines[i].pv, i + 1, false);
    note_best_move(lines[0].pv, false);
    set_completed_depth(depth);
}

void report_root_move(const Worker& w, int depth, Move m, int number) {
    if (w.index != 0 || now_ms() - info.start < PROGRESS_AFTER_MS) return;
    char text[6];
    move_to_text(root, m, text, options.chess960);
    emit("info depth %d currmove %s currmovenumber %d\n", depth, text, number);
}

void report_progress(int64_t elapsed) {
    uint64_t nodes = nodes_total();
    char tbText[32];
    tb_hits_text(tbText, sizeof tbText);
    emit("info nodes %llu nps %llu hashfull %d%s time %lld\n", (unsigned long long)nodes,
         nodes_per_second(nodes, elapsed), hash_usage(), tbText, (long long)elapsed);
}

double reported_instability() {
    std::lock_guard guard(info.lock);
    return info.instability;
}
