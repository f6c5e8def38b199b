#!/usr/bin/env bash
# The layer check itself, on scratch copies of src/ and docs/design.md: the copy as it is
# passes; each fault below, made by one added include or one changed row, fails it with a line
# naming the fault. The circles lie inside a layer, where the layer rule alone lets them by.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
check=$repo/tools/check_layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
cases=0

fresh_copy() {
    rm -rf "$scratch/src" "$scratch/design.md"
    cp -r "$repo/src" "$scratch/src"
    cp "$repo/docs/design.md" "$scratch/design.md"
}

# fails FILE CHANGE WORDS: with CHANGE made to FILE of a fresh copy (a line appended to a
# module's file, or a sed script run on design.md), the check fails with WORDS on one line.
fails() {
    local file=$1 change=$2 words=$3 out pattern
    cases=$((cases + 1))
    fresh_copy
    if [[ $file == design.md ]]; then
        sed -i "$change" "$scratch/design.md"
    else
        echo "$change" >>"$scratch/src/$file"
    fi
    if out=$("$check" "$scratch/src" "$scratch/design.md" 2>&1); then
        echo "FAIL: $file with '$change' passes the check"
        failures=$((failures + 1))
        return
    fi
    pattern=$(sed 's/[][\.*^$/]/\\&/g; s/ /.*/g' <<<"$words")
    if ! grep -q "$pattern" <<<"$out"; then
        echo "FAIL: $file with '$change' fails, but without a line holding '$words':"
        echo "$out"
        failures=$((failures + 1))
    fi
}

fresh_copy
if ! out=$("$check" "$scratch/src" "$scratch/design.md" 2>&1); then
    echo "FAIL: the unchanged copy fails the check:"
    echo "$out"
    failures=$((failures + 1))
fi

fails move.cpp '#include "gen.h"' 'include circle move gen position'
fails report.h '#include "deepening.h"' 'include circle deepening report'
fails score.h '#include "driver.h"' 'include circle score driver'
fails tune.h '#include "uci.h"' 'include circle tune uci'
fails bitboard.h '#include "eval.h"' 'bitboard.h includes eval.h from a higher layer'
fails params.cpp '#include "move.h"' 'params.cpp includes move.h, which stands above it'
fails design.md 's/| Move generators,/| Move makers,/' 'docs/design.md gives gen the job'
fails design.md '/`notation`/d' 'docs/design.md lists the modules as'
fails design.md 's/^| search | `score`/| | `score`/' 'docs/design.md puts score in layer'

((failures == 0)) && echo "the check passes the tree and fails on each of its $cases faults"
exit $((failures > 0))
