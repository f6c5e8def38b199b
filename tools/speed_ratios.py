#!/usr/bin/env python3
"""Speed of an engine binary against a baseline binary, run alternately, medians of several runs.

    tools/speed_ratios.py BASELINE [--engine build/quarvint] [--runs 5] [--depth 12]
                          [--threads 4,8] [--only bench,threads,search,perft]

The exit status is 1 when the two binaries' bench seals, node counts or perft output differ.

bench:   "bench DEPTH 1 2" on both binaries in turn (A B A B ...); the bench's own nodes per
         second, its seal and node count (they must agree), and the ratio engine/baseline taken
         pair by pair.
threads: "bench DEPTH T 2" for each T and "bench DEPTH 1 2" in turn, on each binary. Two node
         rates per run: nodes per wall second (what a user sees, but other work on the machine
         takes cores away), and nodes per processor second times T (the rate T threads would
         reach on T free cores: it still counts what threads cost each other through shared
         memory, and not time they would spend idle). Ratios are against one thread of the
         same binary.
search:  "go depth DEPTH" from the start position (Hash 16, 1 thread), both binaries in turn; the
         search's own time from its last "info depth" line (the process's start and, for a
         WebAssembly engine, its compilation left out), the node counts (they must agree), and
         the ratio baseline time / engine time pair by pair (a speed ratio, as bench's).
perft:   the whole process's wall time of "perft 6" from the start position and "perft 5" of
         the second position of the standard suite, both binaries in turn; the counts must agree.

Processor time is the operating system's accounting of each finished child (user + system).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

PERFT_CASES = [
    ("perft 6, start position", "position startpos\nperft 6\n"),
    ("perft 5, second position",
     "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\nperft 5\n"),
]


def run(argv, stdin_text=None):
    """Runs one process to its end; returns (stdout, wall seconds, processor seconds)."""
    before = os.times()
    start = time.monotonic()
    proc = subprocess.run(argv, input=stdin_text, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          check=False)
    wall = time.monotonic() - start
    # The child has been reaped: its usage is the growth of the children's total.
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return proc.stdout, wall, cpu


def bench_fields(out):
    fields = {}
    for line in out.splitlines():
        for name in ("seal", "time", "nodes", "nps"):
            if line.startswith(name + " ") or line.startswith(name + ":"):
                fields[name] = line.split(":", 1)[1].strip().removesuffix("ms")
    return fields


def bench(binary, depth, threads):
    out, _, cpu = run([binary, "bench", str(depth), str(threads), "2"])
    f = bench_fields(out)
    nodes, ms = int(f["nodes"]), max(int(f["time"]), 1)
    return {"seal": f["seal"], "nodes": nodes, "nps": float(f["nps"]), "wall_rate": nodes * 1000.0 / ms,
            "cpu_rate": nodes * threads / max(cpu, 1e-9)}


def med(values):
    return statistics.median(values)


def section_bench(args):
    pairs = []
    for _ in range(args.runs):
        a = bench(args.engine, args.depth, 1)
        b = bench(args.baseline, args.depth, 1)
        pairs.append((a, b))
    a0, b0 = pairs[0]
    same = all(a["seal"] == b["seal"] == a0["seal"] and a["nodes"] == b["nodes"] == a0["nodes"] for a, b in pairs)
    print(f"bench depth {args.depth}, 1 thread, Hash 2, {args.runs} runs each, alternating")
    print(f"  engine   seal {a0['seal']} nodes {a0['nodes']}")
    print(f"  baseline seal {b0['seal']} nodes {b0['nodes']}   {'identical' if same else 'DIFFERENT'}")
    an, bn = [a["nps"] for a, _ in pairs], [b["nps"] for _, b in pairs]
    print(f"  nps engine   median {med(an):.0f} (min {min(an):.0f}, max {max(an):.0f})")
    print(f"  nps baseline median {med(bn):.0f} (min {min(bn):.0f}, max {max(bn):.0f})")
    print(f"  engine/baseline nps: {med([a / b for a, b in zip(an, bn)]):.3f} (median of pair ratios)")
    return same


def section_threads(args):
    counts = [int(t) for t in args.threads.split(",")]
    binaries = [("engine", args.engine), ("baseline", args.baseline)]
    wall = {(name, t): [] for name, _ in binaries for t in counts}
    proc = {(name, t): [] for name, _ in binaries for t in counts}
    for _ in range(args.runs):
        for name, binary in binaries:
            one = bench(binary, args.depth, 1)
            for t in counts:
                r = bench(binary, args.depth, t)
                wall[name, t].append(r["wall_rate"] / one["wall_rate"])
                proc[name, t].append(r["cpu_rate"] / one["cpu_rate"])
    print(f"threads: bench depth {args.depth}, Hash 2, {args.runs} runs each, alternating; "
          "node rate vs 1 thread of the same binary")
    print("  binary    threads  wall ratio  processor ratio")
    for name, _ in binaries:
        for t in counts:
            print(f"  {name:9s} {t:7d}  {med(wall[name, t]):10.2f}  {med(proc[name, t]):15.2f}")


def search(binary, depth):
    """(milliseconds, nodes) of the last completed depth of a search from the start position; the
    end of input waits for the search's end."""
    out, _, _ = run([binary], f"setoption name Hash value 16\nposition startpos\ngo depth {depth}\n")
    last = [l.split() for l in out.splitlines() if l.startswith("info depth") and " pv " in l][-1]
    return int(last[last.index("time") + 1]), int(last[last.index("nodes") + 1])


def section_search(args):
    times = {"engine": [], "baseline": []}
    nodes = set()
    for _ in range(args.runs):
        for name, binary in (("engine", args.engine), ("baseline", args.baseline)):
            ms, n = search(binary, args.depth)
            times[name].append(ms)
            nodes.add(n)
    print(f"search: go depth {args.depth} from the start position, 1 thread, Hash 16, {args.runs} runs each, alternating")
    print(f"  nodes {' / '.join(map(str, sorted(nodes)))}{'' if len(nodes) == 1 else '  NODES DIFFER'}")
    print(f"  engine {med(times['engine']):.0f} ms, baseline {med(times['baseline']):.0f} ms, baseline/engine time "
          f"{med([max(b, 1) / max(a, 1) for a, b in zip(times['engine'], times['baseline'])]):.3f} (median of pair ratios)")
    return len(nodes) == 1


def section_perft(args):
    same = True
    print(f"perft: whole-process wall seconds, {args.runs} runs each, alternating")
    for label, script in PERFT_CASES:
        at, bt, outs = [], [], set()
        for _ in range(args.runs):
            out, wall, _ = run([args.engine], script + "quit\n")
            at.append(wall)
            outs.add(out)
            out, wall, _ = run([args.baseline], script + "quit\n")
            bt.append(wall)
            outs.add(out)
        same = same and len(outs) == 1
        count = next(iter(outs)).strip().splitlines()[-1] if outs else "?"
        print(f"  {label}: {count}{'' if len(outs) == 1 else '  OUTPUT DIFFERS'}")
        print(f"    engine {med(at):.2f} s, baseline {med(bt):.2f} s, "
              f"engine/baseline time {med([a / b for a, b in zip(at, bt)]):.3f}")
    return same


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("baseline", help="the baseline binary")
    p.add_argument("--engine", default="build/quarvint")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--depth", type=int, default=12)
    p.add_argument("--threads", default="4,8", help="thread counts compared with one thread")
    p.add_argument("--only", default="bench,threads,perft")
    args = p.parse_args()
    sections = args.only.split(",")
    ok = True
    if "bench" in sections:
        ok = section_bench(args) and ok
    if "threads" in sections:
        section_threads(args)
    if "search" in sections:
        ok = section_search(args) and ok
    if "perft" in sections:
        ok = section_perft(args) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
