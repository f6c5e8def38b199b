#!/usr/bin/env python3
"""Random endgame positions of given material, sorted by their tablebase result.

Places the pieces of each material (e.g. KQvKR: white king and queen against black king
and rook) on random squares, keeps the positions the engine accepts (legal, pawns off the
first and last ranks, the side not to move not in check), and asks a reference engine with
the tables (Debian's stockfish, SyzygyPath set) for the result at depth 1: a table win
shows as its table score for the side to move, a draw as 0. Prints the FENs of the wanted
result, one a line, each with the side to move the one that wins (--result won) or with
either side to move (--result drawn). The same seed gives the same positions.

Example, 40 won KBNvK positions and 40 drawn KRvKB ones:
  tools/tb_positions.py --tables /path/to/syzygy --material KBNvK --count 40 --result won
  tools/tb_positions.py --tables /path/to/syzygy --material KRvKB --count 40 --result drawn
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_syzygy import TABLE_WIN_CP, Reference, placement  # noqa: E402
from make_samples import Engine  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def random_fen(material, rng, white_to_move):
    white, black = material.split("v")
    board = {}
    for letter, is_white in [(p, True) for p in white] + [(p, False) for p in black]:
        while True:
            square = rng.randrange(64)
            if square in board or (letter == "P" and square // 8 in (0, 7)):
                continue
            board[square] = letter.upper() if is_white else letter.lower()
            break
    return placement(board) + (" w" if white_to_move else " b") + " - - 0 1"


def accepted(engine, fen):
    engine.send("position fen " + fen)
    return not any(line.startswith("info string") for line in engine.sync())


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
    engine = Engine(args.engine)
    reference = Reference(args.reference, os.path.abspath(args.tables))
    wanted = ("cp", TABLE_WIN_CP) if args.result == "won" else ("cp", 0)
    try:
        for material in args.material:
            found, tries = 0, 0
            while found < args.count:
                tries += 1
                if tries > 200 * args.count:
                    sys.exit(f"{material}: only {found} {args.result} positions in {tries} tries")
                fen = random_fen(material, rng, rng.random() < 0.5)
                if accepted(engine, fen) and reference.score(fen) == wanted:
                    print(fen, flush=True)
                    found += 1
    finally:
        engine.close()
        reference.close()


if __name__ == "__main__":
    main()
