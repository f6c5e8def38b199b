#!/usr/bin/env python3
"""Blends the search score into the result of tuning samples.

`load` takes a result of 0, 1 or 2 half-points, so a blended target t (an expected score
between 0 and 1) is written as two copies of the position whose results sum to t in quarters:
t = weight * result / 2 + (1 - weight) / (1 + e^(-scale * 2 * cp)).

    tools/blend_samples.py --weight 0.5 --scale 0.004558 samples.txt > blended.txt
"""
import argparse
import math
import sys

# The two results of each quarter of a point.
SPLITS = [(0, 0), (0, 1), (1, 1), (1, 2), (2, 2)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--weight", type=float, default=0.5, help="the game result's share (0 to 1)")
    parser.add_argument("--scale", type=float, required=True,
                        help="the logistic scale, as logitreg takes it")
    parser.add_argument("samples", help="FEN,cp,result lines")
    args = parser.parse_args()
    if not 0 <= args.weight <= 1:
        parser.error("--weight must lie between 0 and 1")
    with open(args.samples) as lines:
        for number, line in enumerate(lines, 1):
            try:
                fen, cp, result = line.rstrip("\n").rsplit(",", 2)
                expected = 1 / (1 + math.exp(max(-700.0, min(700.0, -args.scale * 2 * int(cp)))))
                target = args.weight * int(result) / 2 + (1 - args.weight) * expected
            except ValueError:
                sys.exit("%s line %d: not a sample: %s" % (args.samples, number, line.strip()))
            first, second = SPLITS[max(0, min(4, round(target * 4)))]
            sys.stdout.write("%s,%s,%d\n%s,%s,%d\n" % (fen, cp, first, fen, cp, second))


if __name__ == "__main__":
    main()
