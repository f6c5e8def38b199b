#!/usr/bin/env python3
"""Times 'go' to 'bestmove' through the pipes, the way a GUI sees it: 40 searches alternating
two positions, each after its own 'position' command. Prints every time, then the median.
   tools/clock_latency.py [engine, default build/quarvint] [go command, default "go wtime 3 btime 3"]"""
import statistics
import subprocess
import sys
import time

engine = sys.argv[1] if len(sys.argv) > 1 else "build/quarvint"
command = sys.argv[2] if len(sys.argv) > 2 else "go wtime 3 btime 3"
positions = ["position startpos",
             "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"]
p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
times = []
for i in range(40):
    p.stdin.write(positions[i % 2] + "\n")
    p.stdin.flush()
    start = time.perf_counter()
    p.stdin.write(command + "\n")
    p.stdin.flush()
    while not p.stdout.readline().startswith("bestmove"):
        pass
    times.append((time.perf_counter() - start) * 1000)
p.stdin.write("quit\n")
p.stdin.flush()
p.wait()
print(" ".join(f"{t:.2f}" for t in times))
print(f"median {statistics.median(times):.2f} ms, min {min(times):.2f}, max {max(times):.2f}")
