#!/usr/bin/env bash
# Checks the modules of src/ (or of the directory given, against docs/design.md or the table
# given after it). A module is a header and its source
# (or one of them), and it depends on every module whose header either file includes.
# Fails when:
#   - a module includes one of a higher layer (below: the layers, lowest first; a module may
#     include its own layer and every layer below it), or one that stands above it within its
#     own layer (each layer's modules are listed bottom to top, so the list is a stack);
#   - modules depend on each other in a circle, directly or through others, within a layer too
#     (the stack rules that out; this names the circle);
#   - docs/design.md's table of layers differs from the list below: the same modules in the
#     same order and layers, each with its header's first line as its job.
#
#   board       compat bitboard params move position gen notation tbfile syzygy
#   state       state textfile book
#   evaluation  pawns worker eval sort
#   search      score quiet hash timemgt endgame wdl strength report checkpoint search deepening driver nodesearch
#   front end   tune paramfile paramoptions gradient input genfens datagen uci bench main
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$repo/src}
design=${2:-$repo/docs/design.md}

layers=(
    "board:compat bitboard params move position gen notation tbfile syzygy"
    "state:state textfile book"
    "evaluation:pawns worker eval sort"
    "search:score quiet hash timemgt endgame wdl strength report checkpoint search deepening driver nodesearch"
    "front end:tune paramfile paramoptions gradient input genfens datagen uci bench main"
)
declare -A layer layer_name rank
order=()
for i in "${!layers[@]}"; do
    for m in ${layers[i]#*:}; do
        layer[$m]=$i
        layer_name[$m]=${layers[i]%%:*}
        rank[$m]=${#order[@]}
        order+=("$m")
    done
done

status=0
fail() {
    echo "$*"
    status=1
}

# The layer and stack rules, and each module's dependencies for the circle search.
declare -A deps
cd "$src"
for file in *.h *.cpp; do
    module=${file%.*}
    if [[ -z ${layer[$module]+x} ]]; then
        fail "$file: module '$module' has no layer in tools/check_layers.sh"
        continue
    fi
    deps[$module]+=""
    while read -r included; do
        target=${included%.h}
        if [[ -z ${layer[$target]+x} ]]; then
            fail "$file includes $included, which has no layer"
        elif ((layer[$target] > layer[$module])); then
            fail "$file includes $included from a higher layer"
        elif ((rank[$target] > rank[$module])); then
            fail "$file includes $included, which stands above it in the layer ${layer_name[$module]}"
        fi
        [[ $target != "$module" ]] && deps[$module]+=" $target"
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

# Depth-first search: an include that leads back into the current path closes a circle.
declare -A seen
path=()
visit() {
    local module=$1 target i text
    seen[$module]=open
    path+=("$module")
    for target in ${deps[$module]}; do
        if [[ ${seen[$target]:-} == open ]]; then
            text=""
            for ((i = ${#path[@]} - 1; i >= 0; i--)); do
                text="${path[i]} -> $text"
                [[ ${path[i]} == "$target" ]] && break
            done
            fail "include circle (each depends on the next): $text$target"
        elif [[ -z ${seen[$target]:-} && -n ${deps[$target]+x} ]]; then
            visit "$target"
        fi
    done
    unset 'path[${#path[@]}-1]'
    seen[$module]=done
}
for module in $(printf '%s\n' "${!deps[@]}" | sort); do
    [[ -z ${seen[$module]:-} ]] && visit "$module"
done

# The table's rows: "| layer | `module` | job |", the layer given on a layer's first row only.
first_line() {
    local file=$1.h
    [[ -f $file ]] || file=$1.cpp
    sed -n '1s|^// *||p' "$file"
}
if [[ ! -f $design ]]; then
    fail "docs/design.md is missing: it holds the table of the layers"
else
    rows=()
    current=""
    while IFS='|' read -r _ cell_layer cell_module cell_job _; do
        cell_layer=$(sed 's/^ *//; s/ *$//' <<<"$cell_layer")
        module=$(tr -d '` ' <<<"$cell_module")
        job=$(sed 's/^ *//; s/ *$//' <<<"$cell_job")
        [[ -n $cell_layer ]] && current=$cell_layer
        rows+=("$module")
        if [[ -z ${layer[$module]+x} ]]; then
            fail "docs/design.md lists '$module', which has no layer here"
        elif [[ $current != "${layer_name[$module]}" ]]; then
            fail "docs/design.md puts $module in layer '$current', this list in '${layer_name[$module]}'"
        elif [[ -f $module.h || -f $module.cpp ]] && [[ $job != "$(first_line "$module")" ]]; then
            fail "docs/design.md gives $module the job '$job'; its header's first line says '$(first_line "$module")'"
        fi
    done < <(grep -E '^\|[^|]*\| *`[a-z_0-9]+` *\|' "$design")
    if [[ "${rows[*]}" != "${order[*]}" ]]; then
        fail "docs/design.md lists the modules as: ${rows[*]}"
        fail "                      this list as: ${order[*]}"
    fi
fi

((status == 0)) && echo "layers hold, no include circles, docs/design.md agrees"
exit $status
