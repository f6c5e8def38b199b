#!/usr/bin/env bash
# Builds the WebAssembly engine and its npm package into build-web/package/, and packs that
# into build-web/quarvint-<version>.tgz. Installs what it needs when it is missing: Debian's
# emscripten and npm.
set -euo pipefail
cd "$(dirname "$0")/.."
web/install.sh em++:emscripten npm:npm
# Debian's emscripten finds its acorn module there; a Node from elsewhere does not look there.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S web -B build-web -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build-web -j"${JOBS:-$(nproc)}"
(cd build-web && npm pack ./package --silent)
