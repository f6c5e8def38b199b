#!/usr/bin/env bash
# Installs the Debian packages of the commands that are missing: arguments COMMAND:PACKAGE.
set -euo pipefail
missing=()
for pair in "$@"; do
    command -v "${pair%%:*}" > /dev/null || missing+=("${pair#*:}")
done
((${#missing[@]})) || exit 0
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
