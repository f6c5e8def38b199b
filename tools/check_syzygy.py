#!/usr/bin/env python3
"""Checks the engine's tablebase results against a reference engine and against themselves.

For every table in TABLE_DIR (or the ones --tables names) it makes random legal positions of
that material (either colour holding either side, either side to move, an en-passant right
in a quarter of those where both sides have pawns), plus any FENs of --fens, and compares:

* WDL: the engine's result (the "Tablebase:" line of "d") with the reference's score after
  "go depth 1" with the same tables: cp 8795 a win, -8795 a loss, 0 a draw, a small positive
  (negative) score a cursed win (blessed loss), "mate N" a win or loss.
* DTZ: for a won or lost position, the largest half-move clock at which the reference still
  scores it as a table win (loss), found by bisection: 100 minus it is the value of the best
  root move, which must equal the engine's own root value computed from its moves' results.
* Consistency: the result and DTZ of each position against those of the positions its legal
  moves reach (a win has a move to a loss one ply nearer to zeroing, within the rounding of
  DTZ stored in moves, and so on).

The reference only uses the tables at the root when it can probe every root move; positions
where the engine reports a table missing are counted apart and not compared.

  tools/check_syzygy.py /path/to/syzygy --positions 2000 --seed 1 --jobs 4
"""
import argparse
import multiprocessing
import os
import random
import re
import sys

from fit_wdl import board_from_placement, square
from make_samples import Engine as Process, legal_moves

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE_WIN_CP = 8795  # the reference's score for a table win at the root
WDL_NAMES = {"loss": -2, "blessed loss": -1, "draw": 0, "cursed win": 1, "win": 2}


class Uci(Process):
    def __init__(self, path, tables):
        super().__init__(path)
        self.send("setoption name SyzygyPath value " + tables)
        self.sync()


class Engine(Uci):
    """The engine under test: positions through "d", moves through "perft 1 div"."""

    def describe(self, fen):
        """(normalised FEN or None when refused, in check, tablebase result)."""
        self.send("position fen " + fen)
        self.send("d")
        lines = self.sync()
        if any(l.startswith("info string") for l in lines):
            return None, False, None
        return lines[8] + " 1", "checkers:" in lines, parse_result(lines)

    def moves(self, fen):
        self.send("position fen " + fen)
        return legal_moves(self)


def parse_result(lines):
    """(wdl, dtz) with None for what is unknown; None when no line."""
    for l in lines:
        if l.startswith("Tablebase: "):
            m = re.match(r"Tablebase: ([a-z ]+?)(?:, DTZ (-?\d+))?(?: \(.*\))?(?:, DTZ unknown.*)?$", l)
            if not m or m.group(1) not in WDL_NAMES:
                return (None, None)
            return (WDL_NAMES[m.group(1)], int(m.group(2)) if m.group(2) else None)
    return None


class Reference(Uci):
    def score(self, fen, clock=0):
        """('cp'|'mate'|None, value) of the last score line after go depth 1."""
        fields = fen.split()
        fields[4] = str(clock)
        self.send("position fen " + " ".join(fields[:6]))
        self.send("go depth 1")
        kind, value = None, None
        for l in self.until(lambda l: l.startswith("bestmove")):
            m = re.search(r" score (cp|mate) (-?\d+)", l)
            if m:
                kind, value = m.group(1), int(m.group(2))
        return kind, value

    @staticmethod
    def wdl(kind, value):
        if kind == "mate":
            return 2 if value > 0 else -2
        if kind is None:
            return None
        if value == TABLE_WIN_CP:
            return 2
        if value == -TABLE_WIN_CP:
            return -2
        if value == 0:
            return 0
        if abs(value) < 100:
            return 1 if value > 0 else -1
        return None  # an ordinary score: the reference did not use the tables

    def root_value(self, fen, wdl):
        """100 minus the largest clock that still shows the table result (8795)."""
        target = TABLE_WIN_CP if wdl > 0 else -TABLE_WIN_CP
        lo, hi = 0, 98
        if self.score(fen, hi) == ("cp", target):
            return None
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if self.score(fen, mid) == ("cp", target):
                lo = mid
            else:
                hi = mid
        return 100 - lo


PIECES = "KQRBNP"


def material(name):
    a, b = name.split("v")
    return a, b


def random_fen(rng, name, with_ep):
    """A random placement of the table's pieces; None when the draw failed."""
    a, b = material(name)
    white_strong = rng.random() < 0.5
    sides = {"w": a if white_strong else b, "b": b if white_strong else a}
    stm = rng.choice("wb")
    board = {}
    ep = "-"
    if with_ep:
        # The side not to move has just pushed a pawn two squares, beside a pawn of the mover.
        them = "b" if stm == "w" else "w"
        f = rng.randrange(8)
        rank = 4 if them == "b" else 3  # 0-based rank of the pushed pawn
        nf = f + rng.choice((-1, 1))
        if not 0 <= nf < 8:
            return None
        pushed, beside = rank * 8 + f, rank * 8 + nf
        step = 8 if them == "b" else -8
        board[pushed] = "p" if them == "b" else "P"
        board[beside] = "P" if stm == "w" else "p"
        board[pushed + step] = None  # kept empty: the squares the pawn crossed
        board[pushed + 2 * step] = None
        ep = "abcdefgh"[f] + ("6" if them == "b" else "3")
        sides[them] = sides[them].replace("P", "", 1)
        sides[stm] = sides[stm].replace("P", "", 1)
    for colour, pieces in sides.items():
        for piece in pieces:
            squares = range(8, 56) if piece == "P" else range(64)
            free = [s for s in squares if s not in board]
            s = rng.choice(free)
            board[s] = piece if colour == "w" else piece.lower()
    return placement(board) + " " + stm + " - " + ep + " 0 1"


def placement(board):
    """The FEN's first field for a board of square -> letter (None or no entry: empty)."""
    rows = []
    for r in range(7, -1, -1):
        row, empty = "", 0
        for f in range(8):
            p = board.get(r * 8 + f)
            if p is None:
                empty += 1
            else:
                row += (str(empty) if empty else "") + p
                empty = 0
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows)


def zeroing(board, move):
    return board.get(square(move[:2]), "").upper() == "P" or square(move[2:4]) in board


def after(fen, move):
    return fen + " moves " + move


ZEROING_VALUE = {2: 1, 1: 101, 0: 0, -1: -101, -2: -1}


def check_position(engine, fen, wdl, dtz, stats, failures):
    """Consistency of (wdl, dtz) with the moves' results. Returns (whether every move's
    result is known, the root value or None)."""
    moves = engine.moves(fen)
    board = board_from_placement(fen.split()[0])
    results = []
    for m in moves:
        engine.send("position fen " + after(fen, m))
        engine.send("d")
        lines = engine.sync()
        r = parse_result(lines)
        if r is None or r[0] is None or (r[0] != 0 and r[1] is None and not zeroing(board, m)):
            return False, None
        results.append((m, zeroing(board, m), -r[0], None if r[1] is None else -r[1]))
    if not moves:
        return True, None
    best = max(w for _, _, w, _ in results)
    ok = (best > 0) == (wdl > 0) and (best < 0) == (wdl < 0) and (abs(wdl) != 2 or best == wdl)
    if not ok:
        failures.append("WDL %d but the moves give %d: %s" % (wdl, best, fen))
    # Root values as a move ranking sees them.
    values = []
    for m, z, w, d in results:
        if z:
            values.append(ZEROING_VALUE[w])
        elif w == 0:
            values.append(0)
        else:
            values.append(d + 1 if d > 0 else d - 1)
    stats["dtz checked"] += 1
    if wdl == 0:
        stats["dtz consistent"] += dtz == 0
        if dtz != 0:
            failures.append("draw with DTZ %d: %s" % (dtz, fen))
        return True, 0
    if wdl > 0:
        zero = any(z and w == wdl for _, z, w, _ in results)
        if zero:
            good = dtz == (1 if wdl == 2 else 101)
        else:
            nearest = min((d for _, z, w, d in results if not z and w > 0 and d > 0), default=None)
            good = nearest is not None and abs(dtz - 1 - nearest) <= 1
        root = min(v for v in values if v > 0)
    else:
        quiet = [d for _, z, w, d in results if not z]
        base = 1 if wdl == -2 else 101
        longest = max([base] + [-d + 1 for d in quiet])
        good = abs(-dtz - longest) <= 1
        root = max(-v for v in values)
    stats["dtz consistent"] += good
    if not good:
        failures.append("DTZ %d inconsistent with the moves: %s" % (dtz, fen))
    return True, root


def check_table(job):
    name, args, seed = job
    rng = random.Random("%s %d" % (name, seed))
    engine = Engine(args.engine, args.tables_dir)
    reference = Reference(args.reference, args.tables_dir)
    stats = {k: 0 for k in ("positions", "en passant", "wdl agree", "wdl differ", "reference without tables",
                            "missing table", "dtz compared", "dtz agree", "dtz checked", "dtz consistent", "decisive",
                            "cursed or blessed")}
    failures = []
    a, b = material(name)
    both_pawns = "P" in a and "P" in b
    extra = list(args.extra.get(name, []))
    while stats["positions"] < args.positions + len(args.extra.get(name, [])):
        if extra:
            fen, with_ep = extra.pop(0), False
        else:
            with_ep = both_pawns and rng.random() < 0.25
            fen = random_fen(rng, name, with_ep)
            if fen is None:
                continue
        norm, check, result = engine.describe(fen)
        if norm is None or result is None or (with_ep and (check or " - 0 " in norm)):
            if not with_ep and fen in args.extra.get(name, []):
                failures.append("refused or not covered: " + fen)
                stats["positions"] += 1
            continue
        stats["positions"] += 1
        stats["en passant"] += with_ep
        wdl, dtz = result
        if wdl is None or dtz is None:
            stats["missing table"] += 1
            continue
        stats["decisive"] += wdl != 0
        stats["cursed or blessed"] += abs(wdl) == 1
        known, root = check_position(engine, norm, wdl, dtz, stats, failures)
        if not known:  # the reference cannot use the tables at this root either
            stats["reference without tables"] += 1
            continue
        kind, value = reference.score(norm)
        ref = Reference.wdl(kind, value)
        if ref is None:
            stats["reference without tables"] += 1
            continue
        if ref == wdl:
            stats["wdl agree"] += 1
        else:
            stats["wdl differ"] += 1
            failures.append("WDL %d, reference %d: %s" % (wdl, ref, norm))
        if abs(wdl) == 2 and root is not None and root > 2 and kind == "cp":
            ref_root = reference.root_value(norm, wdl)
            if ref_root is not None:
                stats["dtz compared"] += 1
                if ref_root == root:
                    stats["dtz agree"] += 1
                else:
                    failures.append("root value %d, reference %d: %s" % (root, ref_root, norm))
    engine.close()
    reference.close()
    return name, stats, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tables_dir")
    parser.add_argument("--positions", type=int, default=200, help="random positions per table")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tables", help="comma-separated table names (default: every .rtbw in the folder)")
    parser.add_argument("--fens", help="a file of extra FENs, each checked with the table of its material")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "quarvint"))
    parser.add_argument("--reference", default="/usr/games/stockfish")
    args = parser.parse_args()
    names = args.tables.split(",") if args.tables else sorted(
        f[:-5] for f in os.listdir(args.tables_dir) if f.endswith(".rtbw"))
    args.extra = {}
    if args.fens:
        with open(args.fens) as f:
            for line in f:
                fen = " ".join(line.split()[:6])
                if fen:
                    args.extra.setdefault(table_of(fen), []).append(fen)
        names = sorted(set(names) | set(args.extra))
    jobs = [(n, args, args.seed) for n in names]
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(check_table, jobs, chunksize=1)
    total = {}
    bad = 0
    for name, stats, failures in results:
        if not stats["positions"]:
            continue
        print("%-8s %s" % (name, " ".join("%s=%d" % (k.replace(" ", "_"), v) for k, v in stats.items())))
        for f in failures[:20]:
            print("    " + f)
        bad += len(failures)
        for k, v in stats.items():
            total[k] = total.get(k, 0) + v
    print("total    " + " ".join("%s=%d" % (k.replace(" ", "_"), v) for k, v in total.items()))
    print("failures %d" % bad)
    return 1 if bad else 0


def table_of(fen):
    placement = fen.split()[0]
    sides = []
    for colour in (str.isupper, str.islower):
        s = "".join(sorted((c.upper() for c in placement if c.isalpha() and colour(c)), key=PIECES.index))
        sides.append(s)
    a, b = sides
    key = lambda s: (-len(s), [PIECES.index(c) for c in s])
    return a + "v" + b if key(a) <= key(b) else b + "v" + a


if __name__ == "__main__":
    sys.exit(main())
