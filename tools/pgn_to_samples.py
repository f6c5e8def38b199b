#!/usr/bin/env python3
"""Turns PGN games played elsewhere into tuning samples, the lines that `load` reads.

    tools/pgn_to_samples.py [--engine build/quarvint] [--skip-plies N] OUT.txt GAME.pgn...

Each position before a move becomes a line `FEN,cp,result`: cp is the score in the move's
comment (the mover's own score, as match runners write it: "{+0.35/12 0.50s}", "{-M3/9}"),
result is the game's result for the side to move (0 loss, 1 draw, 2 win). Left out, as
`datagen` leaves them out: positions in check, moves that capture or promote, positions whose
comment gives a mate score (and the rest of that game, which is decided), positions seen
before, and the first --skip-plies plies of each game (the opening, 0 by default). A game with
scores in some comments keeps only the scored moves (the others are book moves); a game
without any score comment keeps its positions with cp 0. Games without a result ("*") are
passed over.

The engine given by --engine replays the moves: it reads each position and lists the legal
moves, so every line written is a position the engine accepts.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_samples import Engine, board_state, legal_moves  # noqa: E402
from match import STARTPOS_FEN, board_from_fen  # noqa: E402

RESULTS = {"1-0": 2, "0-1": 0, "1/2-1/2": 1}
SCORE_RE = re.compile(r"^\s*([+-]?)(M?)(\d+(?:\.\d+)?)")
SAN_RE = re.compile(r"^([KQRBN])?([a-h])?([1-8])?(x)?([a-h][1-8])(?:=?([QRBNqrbn]))?$")
TOKEN_RE = re.compile(r"\{[^}]*\}|;[^\n]*|\$\d+|\(|\)|\[[^\]]*\]|[^\s{}();\[\]]+")


class Game:
    def __init__(self):
        self.tags = {}
        self.moves = []  # (san, comment or None)


def read_games(text):
    """Tags and main-line moves with the comment after each; variations are passed over."""
    games, game, depth = [], None, 0
    for tok in TOKEN_RE.findall(text):
        if tok.startswith("["):
            m = re.match(r'\[(\w+)\s+"((?:[^"\\]|\\.)*)"', tok)
            if depth == 0 and m:
                if game is None or game.moves:
                    game = Game()
                    games.append(game)
                game.tags[m.group(1)] = m.group(2).replace('\\"', '"').replace("\\\\", "\\")
            continue
        if game is None:
            game = Game()
            games.append(game)
        if tok == "(":
            depth += 1
        elif tok == ")":
            depth = max(0, depth - 1)
        elif depth > 0 or tok.startswith((";", "$")):
            continue
        elif tok.startswith("{"):
            if game.moves and game.moves[-1][1] is None:
                game.moves[-1] = (game.moves[-1][0], tok[1:-1])
        elif tok in RESULTS or tok == "*":
            game.tags.setdefault("Result", tok)
            game = None
        elif not re.match(r"^\d+\.+$", tok):
            game.moves.append((re.sub(r"^\d+\.+", "", tok), None))
    return games


def comment_score(comment):
    """(cp, is_mate) from a comment that starts with a score, or None."""
    if comment is None:
        return None
    m = SCORE_RE.match(comment)
    if not m:
        return None
    sign = -1 if m.group(1) == "-" else 1
    if m.group(2):
        return sign, True
    return sign * round(float(m.group(3)) * 100), False


def query(engine, fen, move=None):
    """(FEN without the move number, in check, legal moves), or None when the engine refuses it."""
    engine.send(f"position fen {fen}" + (f" moves {move}" if move else ""))
    if engine.sync():  # an "info string" saying why
        return None
    text, checkers = board_state(engine)
    return text.rsplit(" ", 1)[0], checkers, legal_moves(engine)


def san_to_move(san, board, white, legal):
    """The legal move (engine text) that the SAN names, or None."""
    san = san.rstrip("+#!?")
    king = "e1" if white else "e8"
    if san in ("O-O", "0-0", "O-O-O", "0-0-0"):
        file = "g" if len(san) == 3 else "c"
        for m in legal:
            if board.get(m[:2]) == ("K" if white else "k") and m[2] == file and m[0] in "e" and m[:2] == king:
                return m
        return None
    m = SAN_RE.match(san)
    if not m:
        return None
    piece, from_file, from_rank, _, to, promo = m.groups()
    want = piece or "P"
    want = want if white else want.lower()
    found = [mv for mv in legal
             if mv[2:4] == to and board.get(mv[:2]) == want
             and (from_file is None or mv[0] == from_file) and (from_rank is None or mv[1] == from_rank)
             and (mv[4:].lower() == (promo or "").lower())]
    return found[0] if len(found) == 1 else None


def is_tactical(board, move):
    piece = board.get(move[:2], "")
    return move[2:4] in board or len(move) > 4 or (piece in "Pp" and move[0] != move[2])


def convert(game, referee, skip_plies, seen, out, problems):
    result = RESULTS.get(game.tags.get("Result", "*"))
    if result is None:
        return 0
    fen = game.tags.get("FEN", STARTPOS_FEN)
    state = query(referee, fen)
    if state is None:
        problems.append(f"game with an unusable FEN: {fen}")
        return 0
    scored = any(comment_score(c) is not None for _, c in game.moves)
    fields = fen.split()
    fullmove = int(fields[5]) if len(fields) > 5 and fields[5].isdigit() else 1
    written = 0
    for ply, (san, comment) in enumerate(game.moves):
        text, checkers, legal = state
        white = text.split()[1] == "w"
        board = board_from_fen(text)
        move = san_to_move(san, board, white, legal)
        if move is None:
            problems.append(f"illegal or unreadable move '{san}' in {text}")
            return written
        score = comment_score(comment)
        if score is not None and score[1]:
            break  # decided: a mate is on the board
        cp = score[0] if score is not None else (None if scored else 0)
        key = " ".join(text.split()[:4])
        if ply >= skip_plies and cp is not None and not checkers and not is_tactical(board, move) \
                and key not in seen:
            seen.add(key)
            out.write(f"{text} {fullmove},{cp},{result if white else 2 - result}\n")
            written += 1
        if not white:
            fullmove += 1
        state = query(referee, f"{text} {fullmove}", move)
        if state is None:
            problems.append(f"the engine refused {move} in {text}")
            return written
    return written


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("out", help="the sample file to write")
    p.add_argument("pgn", nargs="+", help="PGN files")
    p.add_argument("--engine", default=os.path.join(here, "..", "build", "quarvint"),
                   help="the engine that replays the moves (default build/quarvint)")
    p.add_argument("--skip-plies", type=int, default=0, help="plies left out at the start of each game")
    args = p.parse_args(argv)
    seen, problems, games, written = set(), [], 0, 0
    referee = Engine(args.engine)
    partial = args.out + ".part"
    try:
        with open(partial, "w") as out:
            for path in args.pgn:
                with open(path, encoding="utf-8", errors="replace") as f:
                    for game in read_games(f.read()):
                        written += convert(game, referee, args.skip_plies, seen, out, problems)
                        games += 1
        os.replace(partial, args.out)
    except OSError as exc:
        if os.path.exists(partial):
            os.remove(partial)
        sys.exit(f"pgn_to_samples: {exc}")
    finally:
        referee.close()
    for line in problems:
        print(f"pgn_to_samples: {line}", file=sys.stderr)
    print(f"{written} positions from {games} games written to {args.out}")


if __name__ == "__main__":
    main()
