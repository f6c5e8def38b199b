#!/usr/bin/env python3
"""Time to a fixed depth from the start position with 1, 2, 4 and 8 threads.

Each run starts a fresh engine, sets Threads and Hash, searches "go depth D" and reads the
time and node count of the last completed depth. Prints the median of several runs.
    tools/thread_scaling.py [engine] [depth] [runs]
"""
import statistics
import subprocess
import sys

engine = sys.argv[1] if len(sys.argv) > 1 else "build/quarvint"
depth = int(sys.argv[2]) if len(sys.argv) > 2 else 12
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5


def one_run(threads):
    script = (f"setoption name Threads value {threads}\nsetoption name Hash value 64\n"
              f"position startpos\ngo depth {depth}\n")
    out = subprocess.run([engine], input=script, capture_output=True, text=True, timeout=600).stdout
    last = [l for l in out.splitlines() if l.startswith(f"info depth {depth} ")][-1].split()
    return int(last[last.index("time") + 1]), int(last[last.index("nodes") + 1])


base = None
print(f"depth {depth}, median of {runs} runs")
print("threads  time ms  nodes      nps        nps/1-thread  time/1-thread")
for threads in (1, 2, 4, 8):
    samples = [one_run(threads) for _ in range(runs)]
    t = statistics.median(s[0] for s in samples)
    n = statistics.median(s[1] for s in samples)
    nps = n * 1000 / max(t, 1)
    if base is None:
        base = (t, nps)
    print(f"{threads:7d}  {t:7.0f}  {n:9.0f}  {nps:9.0f}  {nps / base[1]:12.2f}  {t / base[0]:13.2f}")
