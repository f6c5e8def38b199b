#!/usr/bin/env bash
# Shows that tools/check_openbench_build.sh fails on each fault it guards against: scratch
# source trees whose makefile "builds" a shell script as the engine, one fault each, and one
# sound tree that must pass.
#   tools/check_openbench_selftest.sh
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_openbench_build.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# tree <name> <where make copies the engine> <compile line> <engine body...>
tree() {
    local dir="$scratch/$1" target="$2" compile="$3"
    shift 3
    mkdir -p "$dir"
    printf '#!/bin/sh\n' >"$dir/engine.sh"
    printf '%s\n' "$@" >>"$dir/engine.sh"
    printf 'EXE ?= quarvint\nall:\n\t%s\n\tcp engine.sh %s\n\tchmod +x %s\n' \
        "$compile" "$target" "$target" >"$dir/makefile"
}
compile='$(CXX) -x c++ -c /dev/null -o /dev/null'
tree sound '$(EXE)' "$compile" 'echo "nodes : 1234"' 'echo "nps   : 99"'
tree ignores-exe "$scratch/elsewhere" "$compile" 'echo "nodes : 1234"' 'echo "nps   : 99"'
tree ignores-cxx '$(EXE)' 'c++ -x c++ -c /dev/null -o /dev/null' 'echo "nodes : 1234"' 'echo "nps   : 99"'
tree copies-disagree '$(EXE)' "$compile" 'echo "nodes : $$"' 'echo "nps   : 99"'
tree misread-nodes '$(EXE)' "$compile" 'echo "nodes : 1234"' 'echo "nps   : 99"' 'echo "done after bench 4 nodes"'
tree no-nps '$(EXE)' "$compile" 'echo "nodes : 1234"'
tree not-ascii '$(EXE)' "$compile" 'echo "nodes : 1234"' 'printf "nps   : 99 \303\251\n"'
tree bench-fails '$(EXE)' "$compile" 'echo "nodes : 1234"' 'echo "nps   : 99"' 'exit 3'

failures=0
for dir in "$scratch"/*/; do
    name="$(basename "$dir")"
    if "$check" "$dir" c++ >"$scratch/$name.log" 2>&1; then got=pass; else got=fail; fi
    want=fail
    [ "$name" = sound ] && want=pass
    echo "$name: $got ($(tail -1 "$scratch/$name.log"))"
    [ "$got" = "$want" ] || failures=$((failures + 1))
done
[ "$failures" -eq 0 ] || { echo "FAIL: $failures trees judged wrongly"; exit 1; }
echo "PASS"
