#!/usr/bin/env python3
"""Endgame openings from tuning samples: positions of few pieces, as level as asked.

Reads a sample file (FEN,cp,result lines, as datagen writes them) and prints COUNT distinct
positions (by their placement) with a piece count (kings included) in
--pieces, the search score's size in --cp and no castling rights, chosen at random with the
seed, each with its clocks set to "0 1": openings for games that start in the endgame.

  tools/endgame_openings.py samples.txt --pieces 6-8 --cp 0-60 --count 400 --seed 1
"""
import argparse
import random


def span(text):
    low, _, high = text.partition("-")
    return int(low), int(high or low)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("samples")
    p.add_argument("--pieces", type=span, default=(6, 8), help="LOW-HIGH, kings included (default 6-8)")
    p.add_argument("--cp", type=span, default=(0, 60), help="LOW-HIGH of the score's size (default 0-60)")
    p.add_argument("--count", type=int, default=400)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    chosen, seen = [], set()
    with open(args.samples, encoding="utf-8") as f:
        for line in f:
            fen, cp, _ = line.strip().rsplit(",", 2)
            fields = fen.split()
            pieces = sum(c.isalpha() for c in fields[0])
            if not (args.pieces[0] <= pieces <= args.pieces[1] and args.cp[0] <= abs(int(cp)) <= args.cp[1]):
                continue
            if fields[2] != "-" or fields[0] in seen:
                continue
            seen.add(fields[0])
            chosen.append(" ".join(fields[:4] + ["0", "1"]))
    random.Random(args.seed).shuffle(chosen)
    print("\n".join(chosen[:args.count]))


if __name__ == "__main__":
    main()
