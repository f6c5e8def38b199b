#!/usr/bin/env bash
# Real games against other engines, refereed move by move by the match runner: 200 games
# at 5+0.05, 100 at 1+0.01 (a very short clock), 50 Chess960 games. Prints each match's
# score and end reasons, then every game that ended by a time forfeit, an illegal move, a
# crash, a hang or anything else that is not an ordinary end; fails if any such game was
# the engine's fault.
#   tools/matches.sh [engine binary, default build/quarvint]
# Environment: CONCURRENCY (games at once, default 6), OUT (results, default build-matches),
# SCALE (fraction of the game counts, default 1, e.g. 0.1 for a quick look).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
engine="$(realpath "${1:-$repo/build/quarvint}")"
runner="$repo/tools/match.py"
concurrency="${CONCURRENCY:-6}"
out="${OUT:-$repo/build-matches}"
scale="${SCALE:-1}"
mkdir -p "$out"

games() { python3 -c "import sys; print(max(2, int(round($1 * $scale / 2)) * 2))"; }

match() {
    local name="$1" opponent="$2" count="$3" tc="$4"
    shift 4
    echo "== $name: $(games "$count") games against $opponent at $tc $*"
    python3 "$runner" --engine cmd="$engine" name=Quarvint --engine cmd="$opponent" \
        --games "$(games "$count")" --tc "$tc" --concurrency "$concurrency" --hash 16 --seed 7 \
        --json "$out/$name.json" --pgn "$out/$name.pgn" --log "$out/$name.log" "$@" \
        >"$out/$name.out" 2>&1 || echo "   match runner exited with status $?"
    grep -E '^(Quarvint|End reasons|Match)' "$out/$name.out" | grep -v 'moves,' | sed 's/^/   /' || true
}

match toga-5s /usr/games/toga2 100 5+0.05
match glaurung-5s /usr/games/glaurung 100 5+0.05
match toga-1s /usr/games/toga2 50 1+0.01
match glaurung-1s /usr/games/glaurung 50 1+0.01
match glaurung-960 /usr/games/glaurung 50 5+0.05 --chess960

python3 - "$out" <<'EOF'
import json, os, sys
ORDINARY = {"checkmate", "stalemate", "threefold", "fifty-move", "insufficient", "max-plies",
            "adjudication-resign", "adjudication-draw"}
out, faults, total = sys.argv[1], 0, {"games": 0, "points": 0.0}
for name in ["toga-5s", "glaurung-5s", "toga-1s", "glaurung-1s", "glaurung-960"]:
    path = os.path.join(out, name + ".json")
    if not os.path.exists(path):
        print("%s: no result" % name); faults += 1; continue
    d = json.load(open(path))
    total["games"] += d["games_played"]; total["points"] += d["points"]
    ours = next(e for e in d["engines"] if e["label"] == "A")
    print("%-13s %3d games  +%d =%d -%d  %.1f%%  reasons %s  (%.0f ms/move, depth %.1f)" % (
        name, d["games_played"], d["wins"], d["draws"], d["losses"], d["score_pct"],
        d["reasons"], ours["avg_ms"], ours["avg_depth"]))
    for g in d["games"]:
        if g["reason"] in ORDINARY:
            continue
        lost = (g["result"] == "1-0" and g["black"] == "Quarvint") or (g["result"] == "0-1" and g["white"] == "Quarvint")
        faults += lost or g["result"] not in ("1-0", "0-1", "1/2-1/2")
        print("   game %d (%s vs %s): %s %s: %s" % (g["number"], g["white"], g["black"], g["result"],
                                                 g["reason"], g["detail"]))
print("total: %d games, %.1f points (%.1f%%); %d games lost by a fault of the engine" % (
    total["games"], total["points"], 100.0 * total["points"] / max(1, total["games"]), faults))
sys.exit(1 if faults else 0)
EOF
