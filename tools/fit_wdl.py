#!/usr/bin/env python3
"""Fits the win/draw/loss model of UCI_ShowWDL on the engine's own games.

The model (src/wdl.cpp): a score of cp centipawns for the side to move wins with odds
1 / (1 + exp(-(cp - a) / b)) and loses with those of -cp, where a and b are cubic in
m = clamp(material, 17, 78) / 58 (material in pawns, both sides: N and B 3, R 5, Q 9).

The data are self-play games of the engine at fixed nodes (the match runner writes each
move's score into the PGN), three sets at three node counts so that no game repeats:

    for n in 12000 20000 32000; do
        python3 tools/match.py --engine cmd=build/quarvint name=a --engine cmd=build/quarvint name=b \\
            --nodes $n --games 116 --concurrency 4 --seed 1 --pgn self-$n.pgn --pgn-moves uci
    done
    tools/fit_wdl.py data self-*.pgn > docs/wdl_data.txt
    tools/fit_wdl.py fit docs/wdl_data.txt

`data` counts, for every searched move (book moves and mate scores left out), the
result from the mover's side by material and score (cp rounded to 10): the lines
"material cp wins draws losses". `fit` finds the eight coefficients by maximum likelihood,
prints them as src/wdl.cpp holds them, and prints tables of predicted against observed
results (all positions by score, then by material and score), with the fit of a model
without material for comparison.
"""
import math
import re
import sys

VALUES = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"


def board_from_placement(placement):
    board = {}
    for r, row in enumerate(placement.split("/")):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
            else:
                board[(7 - r) * 8 + f] = ch
                f += 1
    return board


def square(text):
    return (int(text[1]) - 1) * 8 + ord(text[0]) - ord("a")


def play(board, move):
    """Plays a UCI move of standard chess on the square -> piece map."""
    frm, to = square(move[:2]), square(move[2:4])
    piece = board.pop(frm)
    if piece in "pP" and frm % 8 != to % 8 and to not in board:
        board.pop(to - 8 if piece == "P" else to + 8, None)  # en passant
    if piece in "kK" and abs(frm - to) == 2:
        rook_from, rook_to = (frm + 3, frm + 1) if to > frm else (frm - 4, frm - 1)
        board[rook_to] = board.pop(rook_from)
    if len(move) == 5:
        piece = move[4].upper() if piece.isupper() else move[4]
    board[to] = piece


def material(board):
    return sum(VALUES[p.lower()] for p in board.values())


def games(text):
    for block in re.split(r"\n(?=\[Event )", text):
        tags = dict(re.findall(r'^\[(\w+) "([^"]*)"\]', block, re.M))
        body = re.sub(r"^\[.*\]$", "", block, flags=re.M)
        yield tags, re.findall(r"([a-h][1-8][a-h][1-8][qrbn]?)\s*\{([^}]*)\}", body)


def collect(paths):
    counts = {}
    for path in paths:
        for tags, moves in games(open(path, encoding="utf-8").read()):
            result = {"1-0": 2, "0-1": 0, "1/2-1/2": 1}.get(tags.get("Result"))
            if result is None:
                continue
            fen = tags.get("FEN", START).split()
            board, white = board_from_placement(fen[0]), len(fen) < 2 or fen[1] == "w"
            for move, comment in moves:
                score = comment.split("/")[0]
                if comment != "book" and "M" not in score and score != "?":
                    cp = int(round(float(score) * 10)) * 10
                    outcome = result if white else 2 - result
                    key = (material(board), cp)
                    counts.setdefault(key, [0, 0, 0])[2 - outcome] += 1
                play(board, move)
                white = not white
    for (m, cp), (w, d, l) in sorted(counts.items()):
        print(m, cp, w, d, l)


def load(path):
    rows = []
    for line in open(path, encoding="utf-8"):
        m, cp, w, d, l = map(int, line.split())
        rows.append((m, cp, w, d, l))
    return rows


def scaled(m):
    return min(max(m, 17), 78) / 58.0


def cubic(c, m):
    return ((c[0] * m + c[1]) * m + c[2]) * m + c[3]


def sigmoid(x):
    return 1.0 / (1.0 + math.exp(-max(min(x, 500.0), -500.0)))


def odds(ca, cb, m, cp):
    x = scaled(m)
    a, b = cubic(ca, x), max(cubic(cb, x), 1.0)
    pw, pl = sigmoid((cp - a) / b), sigmoid((-cp - a) / b)
    return pw, max(1.0 - pw - pl, 1e-9), pl


def nll_and_gradient(params, rows, free):
    """Negative log-likelihood per position and its gradient (for the parameters in `free`)."""
    ca, cb = params[:4], params[4:]
    total, n = 0.0, 0
    grad = [0.0] * 8
    for m, cp, w, d, l in rows:
        x = scaled(m)
        a, b = cubic(ca, x), max(cubic(cb, x), 1.0)
        u, v = (cp - a) / b, (-cp - a) / b
        pw, pl = sigmoid(u), sigmoid(v)
        pd = max(1.0 - pw - pl, 1e-9)
        total -= w * math.log(max(pw, 1e-12)) + d * math.log(pd) + l * math.log(max(pl, 1e-12))
        n += w + d + l
        # d(pw)/da = -pw(1-pw)/b, d(pw)/db = -pw(1-pw)u/b; the same for pl with v.
        gw, gl = pw * (1 - pw) / b, pl * (1 - pl) / b
        dpw_da, dpl_da, dpw_db, dpl_db = -gw, -gl, -gw * u, -gl * v
        dn_dpw, dn_dpl, dn_dpd = -w / max(pw, 1e-12), -l / max(pl, 1e-12), -d / pd
        da = dn_dpw * dpw_da + dn_dpl * dpl_da - dn_dpd * (dpw_da + dpl_da)
        db = dn_dpw * dpw_db + dn_dpl * dpl_db - dn_dpd * (dpw_db + dpl_db)
        powers = (x ** 3, x ** 2, x, 1.0)
        for k in range(4):
            grad[k] += da * powers[k]
            grad[4 + k] += db * powers[k]
    return total / n, [g / n if i in free else 0.0 for i, g in enumerate(grad)]


def fit(rows, free, steps=1500):
    """Adam on the free coefficients, from a = 100 cp, b = 80 cp everywhere."""
    params = [0.0, 0.0, 0.0, 100.0, 0.0, 0.0, 0.0, 80.0]
    mom, vel = [0.0] * 8, [0.0] * 8
    rate, beta1, beta2 = 2.0, 0.9, 0.999
    for t in range(1, steps + 1):
        loss, grad = nll_and_gradient(params, rows, free)
        for i in free:
            mom[i] = beta1 * mom[i] + (1 - beta1) * grad[i]
            vel[i] = beta2 * vel[i] + (1 - beta2) * grad[i] ** 2
            step = rate * (mom[i] / (1 - beta1 ** t)) / (math.sqrt(vel[i] / (1 - beta2 ** t)) + 1e-12)
            params[i] -= step
        if t % 300 == 0:
            print("# step %d: %.5f per position" % (t, loss), file=sys.stderr)
    return params, nll_and_gradient(params, rows, free)[0]


def table(rows, params, mats):
    ca, cb = params[:4], params[4:]
    cps = [(-1000, -300), (-300, -150), (-150, -50), (-50, 50), (50, 150), (150, 300), (300, 1000)]
    out = ["| Material | Score (cp) | Positions | Observed W / D / L (%) | Predicted W / D / L (%) |",
           "|---|---|---|---|---|"]
    for mlo, mhi in mats:
        for lo, hi in cps:
            obs, pred, n = [0, 0, 0], [0.0, 0.0, 0.0], 0
            for m, cp, w, d, l in rows:
                if mlo <= m <= mhi and lo <= cp < hi:
                    k = w + d + l
                    n += k
                    for i, c in enumerate((w, d, l)):
                        obs[i] += c
                    for i, p in enumerate(odds(ca, cb, m, cp)):
                        pred[i] += p * k
            if n:
                out.append("| %d-%d | %d..%d | %d | %s | %s |" % (
                    mlo, mhi, lo, hi - 1, n, " / ".join("%.0f" % (100.0 * c / n) for c in obs),
                    " / ".join("%.0f" % (100.0 * p / n) for p in pred)))
    return "\n".join(out)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "data":
        collect(sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "fit":
        rows = load(sys.argv[2])
        flat, flat_loss = fit(rows, free={3, 7})
        params, loss = fit(rows, free=set(range(8)))
        print("constexpr double A[4] = {%s};" % ", ".join("%.3f" % c for c in params[:4]))
        print("constexpr double B[4] = {%s};" % ", ".join("%.3f" % c for c in params[4:]))
        print()
        print("Log-loss per position: %.4f with material, %.4f without (a = %.1f, b = %.1f)." % (
            loss, flat_loss, flat[3], flat[7]))
        print()
        print(table(rows, params, [(0, 78)]))
        print()
        print(table(rows, params, [(0, 30), (31, 55), (56, 78)]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
