#!/usr/bin/env python3
"""Makes a labelled sample file "FEN,cp,result" from the engine's own short self-play games.

Each game starts from the initial position with a few random legal moves (taken from
"perft 1 div"), then the engine plays both sides with "go nodes N". Every position reached
is stored with the engine's "eval" in centipawns and the game result in half-points from the
side to move's point of view (0 loss, 1 draw, 2 win). A game ends by mate or stalemate, by
adjudication once the searched score stays beyond a margin for a few moves, by the fifty-move
counter, or at a ply limit (a draw).

    tools/make_samples.py --engine build/quarvint --games 12 --out tests/data/samples.txt
"""
import argparse
import random
import subprocess


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, predicate):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine closed its output")
            line = line.rstrip("\n")
            lines.append(line)
            if predicate(line):
                return lines

    def sync(self):
        self.send("isready")
        return self.until(lambda l: l == "readyok")[:-1]

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=10)


def set_position(engine, moves):
    engine.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))


def legal_moves(engine):
    engine.send("perft 1 div")
    lines = engine.until(lambda l: l.isdigit())
    return [l.split("\t")[0] for l in lines[:-1]]


def board_state(engine):
    """FEN (with a move number added) and whether the side to move is in check."""
    engine.send("d")
    lines = engine.sync()
    return lines[8] + " 1", any(l.startswith("checkers:") for l in lines)


def static_cp(engine):
    engine.send("eval")
    words = engine.until(lambda l: l.startswith("score "))[-1].split()
    return int(words[2]) if words[1] == "cp" else None


def search(engine, nodes):
    """The best move and the last reported score (cp; mate as +-100000) of the mover."""
    engine.send("go nodes %d" % nodes)
    score = 0
    for line in engine.until(lambda l: l.startswith("bestmove")):
        words = line.split()
        if words[0] == "info" and "score" in words:
            i = words.index("score")
            value = int(words[i + 2])
            score = value if words[i + 1] == "cp" else (100000 if value > 0 else -100000)
    return words[1], score


def play_game(engine, rng, args):
    moves, positions = [], []
    for _ in range(rng.randint(2, 6)):
        set_position(engine, moves)
        options = legal_moves(engine)
        if not options:
            break
        moves.append(rng.choice(options))
    white_result, streak = 1, 0
    for ply in range(args.max_plies):
        set_position(engine, moves)
        fen, in_check = board_state(engine)
        white_to_move = fen.split()[1] == "w"
        cp = static_cp(engine)
        if cp is not None:
            positions.append((fen, cp, white_to_move))
        if int(fen.split()[4]) >= 100:
            break
        best, score = search(engine, args.nodes)
        if best == "0000":
            if in_check:
                white_result = 0 if white_to_move else 2
            break
        streak = streak + 1 if abs(score) >= args.margin else 0
        if streak >= 4:
            mover_wins = score > 0
            white_result = 2 if mover_wins == white_to_move else 0
            break
        moves.append(best)
    return [(fen, cp, white_result if w else 2 - white_result) for fen, cp, w in positions]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default="build/quarvint")
    parser.add_argument("--games", type=int, default=12)
    parser.add_argument("--nodes", type=int, default=3000)
    parser.add_argument("--max-plies", type=int, default=200)
    parser.add_argument("--margin", type=int, default=250, help="adjudication margin in cp")
    parser.add_argument("--keep", type=float, default=0.35, help="share of positions written")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    engine = Engine(args.engine)
    engine.send("uci")
    engine.until(lambda l: l == "uciok")
    with open(args.out, "w") as out:
        for _ in range(args.games):
            engine.send("ucinewgame")
            for fen, cp, result in play_game(engine, rng, args):
                if rng.random() < args.keep:
                    out.write("%s,%d,%d\n" % (fen, cp, result))
    engine.close()


if __name__ == "__main__":
    main()
