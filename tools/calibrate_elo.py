#!/usr/bin/env python3
"""Measures UCI_Elo in games: the engine at each level against a reference at the same level.

For each level the engine plays, with UCI_LimitStrength on and UCI_Elo at that level, a
match (tools/match.py, 1 thread each, the same clock) against the Debian `stockfish` with
its own UCI_LimitStrength at the same UCI_Elo, or with `--against self` against the engine
itself at `--base-elo` (a ladder below the reference's range, or two settings 400 apart).
It prints a line per level as it ends, then the table: the measured difference is the
engine's Elo minus the opponent's, so a calibrated level shows about 0 against the
reference, and about level - base-elo against itself.

    tools/calibrate_elo.py --levels 1400 1800 2200 2600 --tc 10+0.1 --games 200
    tools/calibrate_elo.py --levels 1800 --tc 60+0.6 --games 200
    tools/calibrate_elo.py --against self --base-elo 2200 --levels 1800 --games 200
"""
import argparse
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--engine", default=os.path.join(HERE, "..", "build", "quarvint"))
    p.add_argument("--reference", default="/usr/games/stockfish")
    p.add_argument("--against", choices=["reference", "self"], default="reference")
    p.add_argument("--base-elo", type=int, default=1350, help="the opponent's UCI_Elo with --against self")
    p.add_argument("--levels", type=int, nargs="+", default=[1400, 1800, 2200, 2600])
    p.add_argument("--tc", default="10+0.1")
    p.add_argument("--games", type=int, default=200)
    p.add_argument("--concurrency", type=int, default=4)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--out-dir", default="calibration", help="match logs, PGN and JSON summaries")
    return p.parse_args()


def limited(cmd, name, elo):
    return ["cmd=" + cmd, "name=" + name, "option.UCI_LimitStrength=true", "option.UCI_Elo=%d" % elo]


def play_level(args, level):
    stem = os.path.join(args.out_dir, "%s-%d-%s" % (args.against, level, args.tc))
    if args.against == "self":
        opponent = limited(args.engine, "quarvint-%d" % args.base_elo, args.base_elo)
    else:
        opponent = limited(args.reference, "stockfish-%d" % level, level)
    command = [sys.executable, os.path.join(HERE, "match.py"),
               "--engine", *limited(args.engine, "quarvint-%d" % level, level), "--engine", *opponent,
               "--threads", "1", "--tc", args.tc, "--games", str(args.games),
               "--concurrency", str(args.concurrency), "--seed", str(args.seed),
               "--pgn", stem + ".pgn", "--json", stem + ".json"]
    with open(stem + ".log", "w") as log:
        subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, check=True)
    with open(stem + ".json") as f:
        return summarize(level, json.load(f))


def signed(x):
    return "n/a" if x is None else "%+.0f" % x


def summarize(level, data):
    est = dict(data.get("elo_pentanomial") or data.get("elo_trinomial") or {})
    # A score of 0 or 1 has no finite Elo (the runner writes none).
    if est.get("elo") is None and est.get("score") in (0, 1):
        est["elo"] = -math.inf if est["score"] == 0 else math.inf
    games = data["games"]
    # The side that lost on time is the one that forfeited.
    forfeits = {"engine": 0, "opponent": 0}
    for g in games:
        if g["reason"] == "time-forfeit":
            first_white = g["white"] == data["first_engine"]
            first_lost = (g["result"] == "0-1") == first_white
            forfeits["engine" if first_lost else "opponent"] += 1
    return {"level": level, "clock": data["settings"]["limits"], "games": data["games_played"],
            "wins": data["wins"], "draws": data["draws"], "losses": data["losses"],
            "score": data["score_pct"], "elo": est.get("elo"), "lo": est.get("elo_lo"),
            "hi": est.get("elo_hi"), "forfeits": forfeits}


def row(args, r):
    opponent = "itself at %d" % args.base_elo if args.against == "self" else "reference at %d" % r["level"]
    return "| %d | %s | %s | %d | +%d =%d -%d | %.1f%% | %s [%s, %s] | %d / %d |" % (
        r["level"], opponent, r["clock"], r["games"], r["wins"], r["draws"], r["losses"], r["score"],
        signed(r["elo"]), signed(r["lo"]), signed(r["hi"]), r["forfeits"]["engine"], r["forfeits"]["opponent"])


def main():
    args = parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    header = ["| UCI_Elo | Opponent | Clock | Games | Result | Score | Difference (95%) | Time forfeits (engine / opponent) |",
              "|---|---|---|---|---|---|---|---|"]
    rows = []
    for level in args.levels:
        rows.append(row(args, play_level(args, level)))
        print(rows[-1], flush=True)
    print()
    print("\n".join(header + rows))


if __name__ == "__main__":
    main()
