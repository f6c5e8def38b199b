#!/usr/bin/env bash
# Fails when a module of src/ includes one of a higher layer, or when anything outside the
# front end includes the command loop's header. The layers, lowest first:
#   board       bitboard params move position gen notation
#   state       state
#   evaluation  pawns worker eval sort
#   search      score hash timemgt report search deepening driver
#   front end   tune uci bench main
# A module may include its own layer and every layer below it.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A layer
for m in bitboard params move position gen notation; do layer[$m]=0; done
layer[state]=1
for m in pawns worker eval sort; do layer[$m]=2; done
for m in score hash timemgt report search deepening driver; do layer[$m]=3; done
for m in tune uci bench main; do layer[$m]=4; done

status=0
for file in *.h *.cpp; do
    module=${file%.*}
    if [[ -z ${layer[$module]+x} ]]; then
        echo "$file: module '$module' has no layer in tools/check_layers.sh"
        status=1
        continue
    fi
    while read -r included; do
        target=${included%.h}
        if [[ -z ${layer[$target]+x} ]]; then
            echo "$file includes $included, which has no layer"
            status=1
        elif ((layer[$target] > layer[$module])); then
            echo "$file includes $included from a higher layer"
            status=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
((status == 0)) && echo "layers hold"
exit $status
