#!/usr/bin/env python3
"""Random endgame positions of given material, sorted by their tablebase result.

Places the pieces of each material (e.g. KQvKR: white king and queen against black king
and rook) on random squares, keeps the positions the engine accepts (legal, pawns off the
first and last ranks, the side not to move not in check), and asks a reference engine with
the tables (Debian's stockfish, SyzygyPath set) for the result at depth 1: a table win
shows as a large score for the side to move, a draw as 0. Prints the FENs of the wanted
result, one a line, each with the side to move the one that wins (--result won) or with
either side to move (--result drawn). The same seed gives the same positions.

Example, 40 won KBNvK positions and 40 drawn KRvKB ones:
  tools/tb_positions.py --tables /path/to/syzygy --material KBNvK --count 40 --result won
  tools/tb_positions.py --tables /path/to/syzygy --material KRvKB --count 40 --result drawn
"""
import argparse
import os
import random
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE_WIN_CP = 8795  # the reference's score for a position it reads as won from the tables


class Engine:
    """A UCI engine on pipes; each request ends with a line that its answer ends at."""

    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the engine ended")
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()


def random_fen(material, rng, white_to_move):
    white, black = material.split("v")
    pieces = [(p, True) for p in white] + [(p, False) for p in black]
    board = {}
    for letter, is_white in pieces:
        while True:
            square = rng.randrange(64)
            if square in board or (letter == "P" and square // 8 in (0, 7)):
                continue
            board[square] = letter.upper() if is_white else letter.lower()
            break
    rows = []
    for rank in range(7, -1, -1):
        row, empty = "", 0
        for file in range(8):
            piece = board.get(rank * 8 + file)
            if piece is None:
                empty += 1
                continue
            row += (str(empty) if empty else "") + piece
            empty = 0
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows) + (" w" if white_to_move else " b") + " - - 0 1"


def accepted(engine, fen):
    engine.send("position fen " + fen)
    engine.send("isready")
    return not any(line.startswith("info string") for line in engine.until("readyok"))


def table_score(reference, fen):
    reference.send("position fen " + fen)
    reference.send("go depth 1")
    score = None
    for line in reference.until("bestmove"):
        words = line.split()
        if "score" in words and words[words.index("score") + 1] == "cp":
            score = int(words[words.index("score") + 2])
    return score


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tables", required=True, help="the folder of the tablebase files")
    p.add_argument("--material", required=True, action="append", help="e.g. KQvKR; may be given again")
    p.add_argument("--count", type=int, default=20, help="positions of each material (default 20)")
    p.add_argument("--result", choices=("won", "drawn"), default="won")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--engine", default=os.path.join(ROOT, "build", "quarvint"), help="the engine that checks legality")
    p.add_argument("--reference", default="/usr/games/stockfish")
    args = p.parse_args()

    rng = random.Random(args.seed)
    engine = Engine([args.engine])
    reference = Engine([args.reference])
    reference.send("uci")
    reference.until("uciok")
    reference.send("setoption name SyzygyPath value " + os.path.abspath(args.tables))
    try:
        for material in args.material:
            found, tries = 0, 0
            while found < args.count:
                tries += 1
                if tries > 200 * args.count:
                    sys.exit(f"{material}: only {found} {args.result} positions in {tries} tries")
                fen = random_fen(material, rng, rng.random() < 0.5)
                if not accepted(engine, fen):
                    continue
                score = table_score(reference, fen)
                if score is None:
                    continue
                if (args.result == "won" and score == TABLE_WIN_CP) or (args.result == "drawn" and score == 0):
                    print(fen, flush=True)
                    found += 1
    finally:
        engine.close()
        reference.close()


if __name__ == "__main__":
    main()
