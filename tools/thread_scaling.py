#!/usr/bin/env python3
"""Time and speed to a fixed depth from the start position with 1, 2, 4 and 8 threads.

Each run starts a fresh engine, sets Threads and Hash, searches "go depth D" and reads the
time and node count of the last completed depth. A round runs every thread count once (in
an order that rotates from round to round); each ratio compares a run with the one-thread
run of its own round, so that the load of the shared machine at that moment cancels out.
Prints the medians over the rounds: time, nodes per second, and the paired ratios.
    tools/thread_scaling.py [engine] [depth] [rounds]
"""
import statistics
import subprocess
import sys

engine = sys.argv[1] if len(sys.argv) > 1 else "build/quarvint"
depth = int(sys.argv[2]) if len(sys.argv) > 2 else 12
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
THREADS = (1, 2, 4, 8)


def one_run(threads):
    script = (f"setoption name Threads value {threads}\nsetoption name Hash value 64\n"
              f"position startpos\ngo depth {depth}\n")
    out = subprocess.run([engine], input=script, capture_output=True, text=True, timeout=600).stdout
    last = [l for l in out.splitlines() if l.startswith(f"info depth {depth} ")][-1].split()
    time_ms = max(int(last[last.index("time") + 1]), 1)
    return time_ms, int(last[last.index("nodes") + 1]) * 1000 / time_ms


runs = {t: [] for t in THREADS}  # (time ms, nodes per second), one per round
for r in range(rounds):
    order = THREADS[r % len(THREADS):] + THREADS[:r % len(THREADS)]
    for threads in order:
        runs[threads].append(one_run(threads))

print(f"depth {depth}, medians over {rounds} rounds; ratios are paired within a round")
print("threads  time ms  nps        time 1-thread/N  nps N/1-thread")
for threads in THREADS:
    pairs = list(zip(runs[1], runs[threads]))
    speedup = statistics.median(one[0] / n[0] for one, n in pairs)
    nps_ratio = statistics.median(n[1] / one[1] for one, n in pairs)
    t = statistics.median(s[0] for s in runs[threads])
    nps = statistics.median(s[1] for s in runs[threads])
    print(f"{threads:7d}  {t:7.0f}  {nps:9.0f}  {speedup:15.2f}  {nps_ratio:14.2f}")
