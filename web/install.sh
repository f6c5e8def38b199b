#!/usr/bin/env bash
# Installs the Debian packages of what is missing. Each argument is WHAT:PACKAGE, where WHAT
# is a command, or a file when it starts with a slash.
set -euo pipefail
missing=()
for pair in "$@"; do
    what=${pair%%:*}
    if [[ $what == /* ]]; then [[ -e $what ]] && continue
    else command -v "$what" > /dev/null && continue
    fi
    missing+=("${pair#*:}")
done
((${#missing[@]})) || exit 0
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
