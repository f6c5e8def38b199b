#!/usr/bin/env python3
"""What an engine made of won and drawn endgames, from a match runner's JSON summary.

The match (tools/match.py --json FILE) is played from positions of a known table result:
won ones with the winning side to move (tools/tb_positions.py --result won), or drawn ones.
Each position is played twice, the engine on either side. This prints, for the engine
named by --engine: from the won positions, how many it converted when it had the win and
how many it held when it defended; from the drawn ones, how many it lost; and the openings
of the games that went wrong, so that they can be played again.

Example:
  tools/tb_conversions.py --json won.json --engine quarvint-tb --result won
"""
import argparse
import json
import sys


def mover_of(fen):
    return "white" if fen.split()[1] == "w" else "black"


def summarize(games, engine, result):
    """Counts by the engine's part in each game, and the games that went wrong for it."""
    counts = {"converted": 0, "not converted": 0, "held": 0, "lost as defender": 0,
              "drawn": 0, "won": 0, "lost": 0}
    wrong = []
    for g in games:
        side = "white" if g["white"] == engine else "black" if g["black"] == engine else None
        if side is None:
            continue
        points = {"1-0": (1, 0), "0-1": (0, 1), "1/2-1/2": (0.5, 0.5)}[g["result"]]
        own = points[0] if side == "white" else points[1]
        if result == "won":
            if side == mover_of(g["fen"]):
                key = "converted" if own == 1 else "not converted"
            else:
                key = "held" if own > 0 else "lost as defender"
            if key == "not converted":
                wrong.append(g)
        else:
            key = "won" if own == 1 else "drawn" if own == 0.5 else "lost"
            if key == "lost":
                wrong.append(g)
        counts[key] += 1
    return counts, wrong


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--json", required=True, help="the match runner's summary")
    p.add_argument("--engine", required=True, help="the engine's name in that match")
    p.add_argument("--result", choices=("won", "drawn"), required=True, help="what the positions are")
    args = p.parse_args()
    with open(args.json, encoding="utf-8") as f:
        games = json.load(f)["games"]
    counts, wrong = summarize(games, args.engine, args.result)
    if args.result == "won":
        attack = counts["converted"] + counts["not converted"]
        print(f"{args.engine} with the win: {counts['converted']} of {attack} converted")
        print(f"{args.engine} defending: {counts['held']} held, {counts['lost as defender']} lost")
    else:
        total = counts["won"] + counts["drawn"] + counts["lost"]
        print(f"{args.engine} from drawn positions: {counts['won']} won, {counts['drawn']} drawn, "
              f"{counts['lost']} lost of {total}")
    for g in wrong:
        print(f"  game {g['number']}: {g['fen']} -> {g['result']} ({g['reason']}, {g['plies']} plies)")
    if not games or all(g["white"] != args.engine and g["black"] != args.engine for g in games):
        sys.exit(f"no game of {args.engine} in {args.json}")


if __name__ == "__main__":
    main()
