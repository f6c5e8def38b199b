#!/usr/bin/env python3
"""Stress test of the engine binary over its pipes, the way a careless GUI would drive it.

Plays thousands of random command sequences: "position" with FENs from the perft suites and
random legal or garbage moves, "go" with small random limits (depth, nodes, movetime, clock,
infinite, ponder, now and then with "searchmoves" or "mate"), "stop" at random moments,
"setoption" of Hash, Threads, MultiPV, Clear Hash, UCI_Chess960 and the strength options
(UCI_LimitStrength, UCI_Elo, UCI_ShowWDL) between searches, "isready" during searches,
"ucinewgame", and now and then "quit" during a search followed by a fresh engine. Checks that

  - every "go" gets exactly one "bestmove";
  - every "bestmove" (and its ponder move) is a legal move of its position, and "0000" only
    when the position has no legal move, or right after "info string the last position was
    rejected" when the position command held a garbage FEN or move; the legal moves are asked
    of the engine itself ("perft 1 div"), whose move generator the perft suites verify;
  - every "isready" is answered, also during a search, and in the order of the commands: its
    "readyok" comes after the replies to every command before it. Probes (unknown words,
    answered "unknown command: probe<N>") are written between the commands for that; they
    must come back in order, and a "readyok" only after every probe written before its
    "isready" and after the bestmove of every search that ended before it (all but the last
    "go", and that one too when a command that waits for it came in between);
  - the engine never dies, never hangs, and exits with status 0 on "quit".

On a failure the commands sent to that engine process are written to a reproducer file.

    tools/stress.py [--engine build/quarvint] [--sequences 3000] [--seed N]
"""
import argparse
import glob
import os
import queue
import random
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PERFT_DIR = os.path.join(REPO, "tests", "data")

REJECTED = "info string the last position was rejected"
GARBAGE_MOVES = ["e2e5", "a1a1", "zz", "e7e8k", "h9h1", "e2", "e2e4qq", "0000", "O-O", "e1g1",
                 "e8c8", "a7a8q", "b1a1", "\t", "e2e4\r"]
GARBAGE_FENS = ["8/8/8/8/8/8/8/8 w - - 0 1", "rnbqkbnr/pppppppp/8/8 w KQkq - 0 1",
                "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
                "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                "4k3/8/8/8/8/8/8/4K2R b K - 0 1 extra words", "k7/8/8/8/8/8/8/7K w - e9 0 1",
                "kK6/8/8/8/8/8/8/8 w - - 0 1"]
DIVIDE_LINE = re.compile(r"^[a-h][1-8][a-h][1-8][nbrq]?\t[0-9]+$")
# Commands that wait for a running search with limits of its own before they act.
WAITING_WORDS = {"setoption", "ucinewgame", "position", "go", "d", "eval", "perft"}
WAIT_S = 30.0  # longest wait for any answer; a search here is limited to well below that


class Failure(Exception):
    pass


class Engine:
    """One engine process, a reader thread and the transcript of everything sent."""

    def __init__(self, path, stats):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.sent = []
        self.stats = stats
        self.depth_lines = 0  # "info depth" lines since the last bestmove
        self.depths_before_best = 0
        self.rejected_before_best = False  # the line before the last bestmove said so
        self.previous_line = ""
        # The order of the replies: probes written and read, gos written, bestmoves read, and
        # for each isready not yet answered the probes and bestmoves its readyok must follow.
        self.probes_sent = self.probes_seen = 0
        self.gos_sent = 0
        self.waiter_after_go = False
        self.readies = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, text):
        self.sent.append(text)
        self.stats["commands"] += 1
        word = text.split()[0] if text.split() else ""
        if word == "go":
            self.gos_sent += 1
            self.waiter_after_go = False
        elif word in WAITING_WORDS:
            self.waiter_after_go = True
        elif word == "isready":
            ended = self.gos_sent if self.waiter_after_go else max(0, self.gos_sent - 1)
            self.readies.append((self.probes_sent, ended))
        try:
            self.proc.stdin.write(text + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            raise Failure("engine closed its input (died?) on: " + text)

    def probe(self):
        self.send("probe%d" % self.probes_sent)
        self.probes_sent += 1
        self.stats["probes"] += 1

    def check_order(self, line):
        if line.startswith("unknown command: probe"):
            if line != "unknown command: probe%d" % self.probes_seen:
                raise Failure("%s out of order: probe%d was next" % (line, self.probes_seen))
            self.probes_seen += 1
        elif line == "readyok":
            if not self.readies:
                raise Failure("readyok without an isready")
            probes, ended = self.readies.pop(0)
            if self.probes_seen < probes:
                raise Failure("readyok before the reply to probe%d, written before its isready"
                              % self.probes_seen)
            if self.stats["bestmoves"] < ended:
                raise Failure("readyok before the bestmove of a search that had to end before it")

    def next_line(self, timeout=WAIT_S):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise Failure("no answer within %.0f s (hang)" % timeout)
        if line is None:
            raise Failure("engine ended its output (exit status %s)" % self.proc.wait())
        if line.startswith("bestmove"):
            self.stats["bestmoves"] += 1
            self.depths_before_best, self.depth_lines = self.depth_lines, 0
            self.rejected_before_best = self.previous_line == REJECTED
        elif line.startswith("info depth"):
            self.depth_lines += 1
        self.check_order(line)
        self.previous_line = line
        return line

    def until(self, accept, timeout=WAIT_S):
        """Lines up to the first one accepted; every line before it is returned too."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            line = self.next_line(max(0.01, deadline - time.monotonic()))
            seen.append(line)
            if accept(line):
                return seen

    def sync(self):
        """isready/readyok; fails when a bestmove shows up on the way."""
        self.send("isready")
        stray = [l for l in self.until(lambda l: l == "readyok") if l.startswith("bestmove")]
        if stray:
            raise Failure("bestmove without a go: " + stray[0])

    def legal_moves(self):
        self.send("perft 1 div")
        lines = self.until(lambda l: l.isdigit())
        moves = [l.split("\t")[0] for l in lines if DIVIDE_LINE.match(l)]
        if len(moves) != int(lines[-1]):
            raise Failure("perft 1 div lists %d moves but counts %s" % (len(moves), lines[-1]))
        return set(moves)

    def quit(self):
        self.send("quit")
        try:
            status = self.proc.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("engine did not exit after quit")
        rest = []
        while True:
            line = self.lines.get()
            if line is None:
                break
            rest.append(line)
        if status != 0:
            raise Failure("exit status %d after quit" % status)
        return rest


def load_fens():
    fens = {"standard": [], "chess960": []}
    for path in glob.glob(os.path.join(PERFT_DIR, "*.epd")):
        kind = "chess960" if "960" in os.path.basename(path) else "standard"
        with open(path) as f:
            fens[kind] += [l.split(";")[0].strip() for l in f if l.strip()]
    if not fens["standard"] or not fens["chess960"]:
        sys.exit("no perft suites found under " + PERFT_DIR)
    return fens


class Stress:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.fens = load_fens()
        self.stats = {k: 0 for k in ["commands", "sequences", "gos", "bestmoves", "nullmoves",
                                     "stops", "readyok_in_search", "illegal_input", "bad_fen",
                                     "quit_in_search", "restarts", "ponder_checked",
                                     "answers_before_depth_1", "rejected_answers", "probes", "bursts"]}
        self.chess960 = False
        self.engine = None

    # ---- building blocks -------------------------------------------------------------

    def start(self):
        self.engine = Engine(self.args.engine, self.stats)
        self.chess960 = False
        self.stats["restarts"] += 1
        if self.rng.random() < 0.5:
            self.engine.send("uci")
            self.engine.until(lambda l: l == "uciok")

    def maybe_probe(self, chance=0.15):
        if self.rng.random() < chance:
            self.engine.probe()

    def options(self):
        e, r = self.engine, self.rng
        self.maybe_probe()
        if r.random() < 0.3:
            e.send("setoption name Hash value %s" % r.choice(["1", "2", "3", "8", "16", "33", "0",
                                                            "-5", "abc", "64"]))
        if r.random() < 0.3:
            e.send("setoption name Threads value %s" % r.choice(["1", "1", "2", "3", "4", "0",
                                                               "-1", "x"]))
        if r.random() < 0.1:
            e.send("setoption name Contempt value %d" % r.randint(-300, 300))
        if r.random() < 0.2:
            e.send("setoption name MultiPV value %s" % r.choice(["1", "1", "2", "3", "5", "300", "0", "x"]))
        if r.random() < 0.05:
            e.send("setoption name Clear Hash")
        if r.random() < 0.15:
            e.send("setoption name UCI_LimitStrength value %s" % r.choice(["true", "false", "false"]))
            e.send("setoption name UCI_Elo value %s" % r.choice(["1350", "1600", "2000", "2300", "2850", "0", "x"]))
            e.send("setoption name UCI_ShowWDL value %s" % r.choice(["true", "false"]))
        self.maybe_probe()
        if r.random() < 0.1:
            e.send("ucinewgame")

    def set_chess960(self, on):
        if on != self.chess960 or self.rng.random() < 0.05:
            self.engine.send("setoption name UCI_Chess960 value %s" % ("true" if on else "false"))
            self.chess960 = on

    def position(self):
        """Sends a random position command; returns its text and whether it is well-formed."""
        e, r = self.engine, self.rng
        kind = "chess960" if r.random() < 0.3 else "standard"
        self.set_chess960(kind == "chess960" if r.random() < 0.9 else kind != "chess960")
        replayable = True
        if r.random() < 0.05:
            base = "fen " + r.choice(GARBAGE_FENS)
            self.stats["bad_fen"] += 1
            replayable = False
        elif kind == "standard" and r.random() < 0.3:
            base = "startpos"
        else:
            base = "fen " + r.choice(self.fens[kind])
        moves = []
        for _ in range(r.choice([0, 0, 1, 2, 4, 8, 12])):
            e.send("position %s moves %s" % (base, " ".join(moves)))
            legal = sorted(e.legal_moves())
            if not legal:
                break
            moves.append(r.choice(legal))
        if r.random() < 0.1:
            moves.append(r.choice(GARBAGE_MOVES))
            self.stats["illegal_input"] += 1
            replayable = False
        text = "position %s moves %s" % (base, " ".join(moves)) if moves else "position " + base
        e.send(text)
        return text, replayable

    def go_command(self):
        text, needs_stop = self.go_limits()
        r = self.rng
        if r.random() < 0.15:
            words = r.sample(GARBAGE_MOVES + ["e2e4", "d7d5", "g1f3", "b8c6", "a2a3", "h7h6"], r.randint(0, 3))
            text += " searchmoves " + " ".join(words)
        if r.random() < 0.1:
            text += " mate %s" % r.choice(["1", "2", "3", "0", "-1", "x"])
        return text, needs_stop

    def go_limits(self):
        r = self.rng
        kind = r.choice(["depth", "depth", "nodes", "movetime", "clock", "infinite", "ponder", "none"])
        if kind == "depth":
            return "go depth %d" % r.randint(1, 6), False
        if kind == "nodes":
            return "go nodes %d" % r.choice([1, 10, 100, 1000, 5000, 20000]), False
        if kind == "movetime":
            return "go movetime %d" % r.randint(1, 50), False
        if kind == "clock":
            t = r.randint(1, 3000)
            return "go wtime %d btime %d winc %d binc %d%s" % (
                t, t, r.randint(0, 30), r.randint(0, 30),
                " movestogo %d" % r.randint(1, 40) if r.random() < 0.3 else ""), False
        if kind == "none":
            return "go depth %d movetime %d" % (r.randint(1, 5), r.randint(1, 50)), False
        if kind == "infinite":
            return "go infinite", True
        return "go ponder wtime %d btime %d movetime %d" % (r.randint(50, 1000), r.randint(50, 1000),
                                                            r.randint(1, 30)), True

    # ---- one sequence ----------------------------------------------------------------

    def check_bestmove(self, line, legal, position, replayable, stopped_early):
        words = line.split()
        if len(words) not in (2, 4) or (len(words) == 4 and words[2] != "ponder"):
            raise Failure("malformed bestmove line: " + line)
        move = words[1]
        if move == "0000":
            self.stats["nullmoves"] += 1
            if legal:
                raise Failure("bestmove 0000 with %d legal moves%s" % (
                    len(legal), " (stopped before its first depth)" if stopped_early else ""))
            return
        if move not in legal:
            raise Failure("bestmove %s is not legal in [%s] (legal: %s)" % (move, position,
                                                                         " ".join(sorted(legal))))
        if len(words) == 4 and replayable and self.rng.random() < 0.3:
            self.check_ponder(position, move, words[3])

    def check_ponder(self, position, move, ponder):
        e = self.engine
        e.send((position if " moves " in position else position + " moves") + " " + move)
        if ponder not in e.legal_moves():
            raise Failure("ponder move %s is not legal after %s in [%s]" % (ponder, move, position))
        e.send(position)
        self.stats["ponder_checked"] += 1

    def search(self, position, legal, replayable):
        e, r = self.engine, self.rng
        go, needs_stop = self.go_command()
        expected = 2 if not needs_stop and r.random() < 0.05 else 1
        stopped = False
        for _ in range(expected):
            e.send(go)
            self.stats["gos"] += 1
            self.maybe_probe(0.3)
        bestmoves, ready_wanted = [], False
        if r.random() < 0.3 or needs_stop:
            time.sleep(r.random() * 0.03)
            if r.random() < 0.3:
                self.maybe_probe(0.5)
                e.send("isready")
                ready_wanted = True
            if needs_stop and ready_wanted:
                # An infinite or ponder search must answer isready and go on searching; a
                # rejected position answers at once.
                early = [l for l in e.until(lambda l: l == "readyok") if l.startswith("bestmove")]
                if early and not (e.rejected_before_best and not replayable and early == ["bestmove 0000"]):
                    raise Failure("bestmove before stop in an infinite search: " + early[0])
                bestmoves += [(l, 0, True) for l in early]
                self.stats["readyok_in_search"] += 1
                ready_wanted = False
            if needs_stop and r.random() < 0.3 and go.startswith("go ponder"):
                e.send("ponderhit")
            else:
                e.send("stop")
                self.stats["stops"] += 1
                stopped = True
        while len(bestmoves) < expected or ready_wanted:
            line = e.next_line()
            if line.startswith("bestmove"):
                bestmoves.append((line, e.depths_before_best, e.rejected_before_best))
            elif line == "readyok":
                ready_wanted = False
                self.stats["readyok_in_search"] += len(bestmoves) < expected
        for line, depths, rejected in bestmoves:
            self.stats["answers_before_depth_1"] += stopped and depths == 0
            if rejected:
                # The GUI's position was not set up: no move is searched for another one.
                if replayable:
                    raise Failure("a well-formed position was rejected: " + position)
                if line != "bestmove 0000":
                    raise Failure("a rejected position answered " + line)
                self.stats["rejected_answers"] += 1
                continue
            self.check_bestmove(line, legal, position, replayable, stopped and depths == 0)
        e.sync()  # a second bestmove for one go would show up here

    def quit_during_search(self):
        e = self.engine
        e.send("go infinite")
        self.stats["gos"] += 1
        time.sleep(self.rng.random() * 0.02)
        rest = e.quit()
        if sum(1 for l in rest if l.startswith("bestmove")) != 1:
            raise Failure("quit during a search: %d bestmove lines" % sum(
                1 for l in rest if l.startswith("bestmove")))
        self.stats["bestmoves"] += 1
        self.stats["quit_in_search"] += 1
        self.start()

    def burst(self):
        """Commands written at once, as a script writes them, ending in isready: searches with
        limits, commands that wait for them, probes and isready among them. The readyok
        lines are checked against the order as they are read."""
        e, r = self.engine, self.rng
        gos = 0
        for _ in range(r.randint(3, 30)):
            kind = r.choice(["go", "go", "go", "probe", "probe", "isready", "wait", "wait"])
            if kind == "go":
                e.send(r.choice(["go depth %d" % r.randint(1, 7), "go nodes %d" % r.randint(1, 3000),
                                 "go movetime %d" % r.randint(1, 30)]))
                gos += 1
            elif kind == "probe":
                e.probe()
            elif kind == "isready":
                e.send("isready")
            else:
                e.send(r.choice(["ucinewgame", "d", "eval", "perft 2", "position startpos moves e2e4 e7e5",
                                 "position startpos", "setoption name Hash value %d" % r.choice([1, 2, 4]),
                                 "setoption name Threads value %d" % r.choice([1, 2, 3])]))
        answered = self.stats["bestmoves"] + gos
        e.send("isready")
        # The last search may still run after the last readyok; every other answer came before.
        while e.readies or self.stats["bestmoves"] < answered:
            e.next_line()
        self.stats["gos"] += gos
        self.stats["bursts"] += 1
        e.sync()
        e.send("position startpos")

    def sequence(self):
        e, r = self.engine, self.rng
        if r.random() < 0.2:
            self.burst()
        self.options()
        if r.random() < 0.05:
            e.send("stop")  # while idle: nothing to stop
        position, replayable = self.position()
        legal = e.legal_moves()
        self.maybe_probe()
        e.sync()
        for _ in range(r.choice([1, 1, 1, 2, 3])):
            self.search(position, legal, replayable)
        if r.random() < 0.02:
            self.quit_during_search()
        self.stats["sequences"] += 1

    def reproducer(self, failure):
        path = os.path.abspath(self.args.reproducer)
        with open(path, "w") as f:
            f.write("\n".join(self.engine.sent) + "\n")
        return path

    def run(self):
        started = time.monotonic()
        self.start()
        try:
            for i in range(self.args.sequences):
                self.sequence()
                if self.args.verbose and i % 500 == 499:
                    print("%d sequences, %d commands" % (i + 1, self.stats["commands"]), flush=True)
            self.engine.quit()
        except Failure as failure:
            path = self.reproducer(failure)
            print("FAILED: %s\ncommands sent to this engine: %s (%d lines)" % (
                failure, path, len(self.engine.sent)))
            self.report(started)
            return 1
        self.report(started)
        return 0

    def report(self, started):
        s = self.stats
        print("%d sequences, %d commands, %d go, %d bestmove (%d of them 0000), %d stop, "
              "%d readyok during a search, %d quit during a search, %d engine processes, "
              "%d garbage moves, %d bad FENs, %d ponder moves checked, "
              "%d answers to a stop before depth 1 was complete, "
              "%d answers 0000 to a rejected position, %d probes, %d bursts, %.0f s" % (
                  s["sequences"], s["commands"], s["gos"], s["bestmoves"], s["nullmoves"],
                  s["stops"], s["readyok_in_search"], s["quit_in_search"], s["restarts"],
                  s["illegal_input"], s["bad_fen"], s["ponder_checked"], s["answers_before_depth_1"],
                  s["rejected_answers"], s["probes"], s["bursts"], time.monotonic() - started))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--engine", default=os.path.join(REPO, "build", "quarvint"))
    p.add_argument("--sequences", type=int, default=3000)
    p.add_argument("--seed", type=int, default=int(time.time()))
    p.add_argument("--reproducer", default="stress-reproducer.txt")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    print("seed %d, engine %s" % (args.seed, args.engine), flush=True)
    sys.exit(Stress(args).run())


if __name__ == "__main__":
    main()
