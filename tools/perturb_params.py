#!/usr/bin/env python3
"""Write a parameter file (for the ParamFile option) away from the built-in values.

Every value except those of PieceValue and SafetyCurveParam is moved: by default multiplied
by a random factor in [0.65, 1.35] and given a random step of -4 to +4 (rounded to an
integer), or with --blank set to 0. PieceValue and SafetyCurveParam keep the built-in values.
The same seed writes the same file.

    python3 tools/perturb_params.py --seed 7 start.txt
    python3 tools/perturb_params.py --blank blank.txt
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

KEPT = ("PieceValue", "SafetyCurveParam")


def builtin_lines(engine):
    """The engine's `save` lines: `set <name> <v1,v2,...>`."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "builtin.txt")
        subprocess.run([engine], input=f"save {path}\nquit\n", text=True, check=True,
                       stdout=subprocess.DEVNULL)
        with open(path) as f:
            return [line.split() for line in f if line.strip()]


def moved(value, rng, blank):
    if blank:
        return 0
    return round(value * rng.uniform(0.65, 1.35)) + rng.randint(-4, 4)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out", help="parameter file to write")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--blank", action="store_true", help="set the moved values to 0")
    parser.add_argument("--engine", default="build/quarvint", help="engine whose values are the start")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    lines = []
    for word, name, values in builtin_lines(args.engine):
        if word != "set":
            sys.exit(f"unexpected line from save: {word} {name}")
        numbers = [int(v) for v in values.split(",")]
        if name not in KEPT:
            numbers = [moved(v, rng, args.blank) for v in numbers]
        lines.append(f"set {name} {','.join(str(v) for v in numbers)}\n")
    with open(args.out, "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
