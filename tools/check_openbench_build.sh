#!/usr/bin/env bash
# Builds and benches the engine the way an OpenBench worker does, in a fresh copy of the
# sources: `make -j EXE=<relative name> CXX=<compiler>` in the root, then plain `<name> bench`
# in several copies at once. Each copy's output is read the way the worker reads it (ASCII,
# punctuation turned into spaces, the last `nodes N` and the last `nps N`): the node count must
# be the one on the bench's own `nodes` line, every copy must give the same count, and each a
# speed. The compiler is reached through a wrapper that notes each call, so a makefile that
# ignores CXX fails too. Given a names file, the copy gets it as params/spsa.txt, as a tuning
# branch commits it: the engine must then offer the values `tools/spsa.py inputs` (of the copy)
# lists for it, and setting one must change the parameter.
#   tools/check_openbench_build.sh <source dir> <compiler> [copies, default 4] [names file]
set -euo pipefail
src="$1"
cxx="$2"
copies="${3:-4}"
names="${4:-}"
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
if [ -n "$names" ]; then
    mkdir -p "$copy/params"
    cp "$names" "$copy/params/spsa.txt"
fi

wrapper="$scratch/cxx"
printf '#!/bin/sh\necho "$*" >>"%s/cxx.log"\nexec "%s" "$@"\n' "$scratch" "$cxx" >"$wrapper"
chmod +x "$wrapper"

# A relative name, as the worker gives it; a make above this test (ctest run from a makefile)
# must not hand its flags down.
exe="engine-under-test"
if ! (cd "$copy" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
        make -j EXE="$exe" CXX="$wrapper" >"$scratch/make.log" 2>&1); then
    tail -40 "$scratch/make.log"
    fail "make -j EXE=$exe failed"
fi
[ -x "$copy/$exe" ] || fail "make did not place the engine at EXE=$exe in the root"
grep -q -- '-o ' "$scratch/cxx.log" 2>/dev/null || fail "make did not compile with CXX=$wrapper"

if [ -n "$names" ]; then
    uci=$(printf 'uci\nquit\n' | "$copy/$exe")
    listed=$(sed -n 's/^option name \([A-Za-z]*_[0-9]*\) type spin .*/\1/p' <<<"$uci")
    [ -n "$listed" ] || fail "with params/spsa.txt the engine offers no parameter option"
    inputs=$(cd "$copy" && python3 tools/spsa.py inputs "./$exe") || fail "tools/spsa.py inputs failed"
    [ "$(cut -d, -f1 <<<"$inputs")" = "$listed" ] || fail "tools/spsa.py inputs names other values than the engine offers"
    first=$(head -1 <<<"$listed")
    min=$(sed -n "s/^option name $first type spin .* min \(-*[0-9]*\) max .*/\1/p" <<<"$uci")
    got=$(printf 'setoption name %s value %s\nget %s\nquit\n' "$first" "$min" "${first%_*}" | "$copy/$exe" |
        tail -1 | cut -d, -f$((${first##*_} + 1)))
    [ "$got" = "$min" ] || fail "setoption name $first value $min left the value at $got"
    echo "params/spsa.txt: $(wc -l <<<"$listed") values offered, as tools/spsa.py inputs lists them; $first set to $min"
fi

# OpenBench's reading: from the last line backwards, each line with runs of characters other
# than letters, digits and spaces turned into one space; the first `nodes N` (or `N nodes`)
# found gives the node count, the first `nps N` (or `N nps`) the speed.
read_as_openbench() {
    tac "$1" | awk '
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
        END { print (nodes == "" ? "-" : nodes), (nps == "" ? "-" : nps) }'
}

pids=()
for i in $(seq "$copies"); do
    (cd "$copy" && exec "./$exe" bench) >"$scratch/bench$i.out" 2>&1 &
    pids+=($!)
done
for i in $(seq "$copies"); do
    wait "${pids[i - 1]}" || fail "copy $i of bench exited with status $?"
done

first=""
for i in $(seq "$copies"); do
    out="$scratch/bench$i.out"
    # The worker decodes the output as ASCII.
    ! LC_ALL=C grep -q '[^[:print:][:space:]]' "$out" || fail "copy $i printed a byte that is not ASCII"
    own=$(grep -E '^nodes[[:space:]]*:' "$out" | tail -1 | cut -d: -f2- | tr -cd '0-9')
    [ -n "$own" ] || { tail -5 "$out"; fail "copy $i printed no nodes line"; }
    read -r nodes nps < <(read_as_openbench "$out")
    echo "copy $i: bench nodes line $own; read as OpenBench does: nodes $nodes, nps $nps"
    [ "$nodes" = "$own" ] || { tail -5 "$out"; fail "OpenBench reads $nodes nodes, the bench says $own"; }
    [ "$nps" != "-" ] || { tail -5 "$out"; fail "OpenBench finds no nps in copy $i"; }
    first="${first:-$nodes}"
    [ "$nodes" = "$first" ] || fail "copy $i read $nodes nodes, copy 1 read $first"
done
echo "PASS"
