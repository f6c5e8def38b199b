#!/usr/bin/env bash
# Builds the engine the way an OpenBench worker does: `make EXE=<path> CXX=<compiler>` in a
# fresh copy of the sources. Then reads `<path> bench 4` the way its client does (punctuation
# turned into spaces, the last `nodes N` and the last `nps N`); the node count must be the one
# on the bench's own `nodes` line, and a speed must be there. The compiler is reached through
# a wrapper that notes each call, so a makefile that ignores CXX fails too.
#   tools/check_openbench_build.sh <source dir> <compiler>
set -euo pipefail
src="$1"
cxx="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/src"
mkdir -p "$copy"

fail() {
    echo "FAIL: $*"
    exit 1
}

# The files a checkout has (tracked, or new and not ignored); without git, the whole tree but
# its build directories. Either way no earlier build can be reused.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    while IFS= read -r -d '' f; do
        if [ -f "$src/$f" ]; then printf '%s\0' "$f"; fi
    done < <(git -C "$src" ls-files -z --cached --others --exclude-standard) |
        tar -C "$src" --null -T - -cf - | tar -C "$copy" -xf -
else
    tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./quarvint -cf - . |
        tar -C "$copy" -xf -
fi
[ -f "$copy/makefile" ] || fail "no makefile at the root of the sources"

wrapper="$scratch/cxx"
printf '#!/bin/sh\necho "$*" >>"%s/cxx.log"\nexec "%s" "$@"\n' "$scratch" "$cxx" >"$wrapper"
chmod +x "$wrapper"

exe="$scratch/engine"
# A make above this test (ctest run from a makefile) must not hand its flags down.
if ! (cd "$copy" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
        make EXE="$exe" CXX="$wrapper" JOBS=2 >"$scratch/make.log" 2>&1); then
    tail -40 "$scratch/make.log"
    fail "make EXE=$exe failed"
fi
[ -x "$exe" ] || fail "make did not place the engine at EXE=$exe"
grep -q -- '-o ' "$scratch/cxx.log" 2>/dev/null || fail "make did not compile with CXX=$wrapper"

"$exe" bench 4 >"$scratch/bench.out" 2>&1 || fail "bench 4 exited with status $?"

# The bench's own figure: the digits on its last `nodes :` line.
own=$(grep -E '^nodes[[:space:]]*:' "$scratch/bench.out" | tail -1 | cut -d: -f2- | tr -cd '0-9')
[ -n "$own" ] || { tail -5 "$scratch/bench.out"; fail "bench printed no nodes line"; }

# OpenBench's reading: from the last line backwards, each line with runs of characters other
# than letters, digits and spaces turned into one space; the first `nodes N` (or `N nodes`)
# found gives the node count, the first `nps N` (or `N nps`) the speed.
read -r nodes nps < <(tac "$scratch/bench.out" | awk '
    function number(line, re,    s) {
        if (!match(line, re)) return ""
        s = substr(line, RSTART, RLENGTH)
        gsub(/[^0-9]/, "", s)
        return s
    }
    {
        line = tolower($0)
        gsub(/[^a-z0-9 ]+/, " ", line)
        if (nodes == "") nodes = number(line, "[0-9]+ nodes|nodes +[0-9]+")
        if (nps == "") nps = number(line, "[0-9]+ nps|nps +[0-9]+")
    }
    END { print (nodes == "" ? "-" : nodes), (nps == "" ? "-" : nps) }')

echo "bench nodes line: $own; read as OpenBench does: nodes $nodes, nps $nps"
[ "$nodes" = "$own" ] || { tail -5 "$scratch/bench.out"; fail "OpenBench reads $nodes nodes, the bench says $own"; }
[ "$nps" != "-" ] || { tail -5 "$scratch/bench.out"; fail "OpenBench finds no nps"; }
echo "PASS"
