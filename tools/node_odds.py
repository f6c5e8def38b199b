#!/usr/bin/env python3
"""Runs a UCI engine with every "go ... nodes N" turned into "nodes FACTOR*N".

Played with the match runner's --nodes against the plain engine, it measures what a search
FACTOR times as large is worth in games: the most that FACTOR threads could give.

    python3 tools/match.py --engine "cmd=tools/node_odds.py 4 build/quarvint" name=x4 \\
        --engine cmd=build/quarvint name=x1 --nodes 150000 --games 100 --concurrency 8
"""
import subprocess
import sys


def scaled(line, factor):
    words = line.split()
    if not words or words[0] != "go" or "nodes" not in words[:-1]:
        return line
    i = words.index("nodes")
    words[i + 1] = str(int(words[i + 1]) * factor)
    return " ".join(words) + "\n"


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: node_odds.py FACTOR ENGINE [ARGS...]")
    factor = int(sys.argv[1])
    # The engine writes straight to this process's standard output.
    engine = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, text=True, bufsize=1)
    for line in sys.stdin:
        engine.stdin.write(scaled(line, factor))
        engine.stdin.flush()
        if line.split()[:1] == ["quit"]:
            break
    engine.stdin.close()
    sys.exit(engine.wait())


if __name__ == "__main__":
    main()
