#!/usr/bin/env bash
# Builds the WebAssembly engine and its npm package into build-web/package/, and packs that
# into build-web/quarvint-<version>.tgz, and the analysis page into build-web/site/. Installs
# what it needs when it is missing: Debian's emscripten and npm, and the page's npm packages. It compiles on every core unless JOBS is set (JOBS=4 web/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
web/install.sh em++:emscripten npm:npm
# Debian's emscripten finds its acorn module there; a Node from elsewhere does not look there.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S web -B build-web -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build-web -j"${JOBS:-$(nproc)}"
(cd build-web && npm pack ./package --silent)
# The page's script with its board and rules libraries (web/package.json), bundled into one
# file: the page fetches nothing from elsewhere.
(cd web && [[ node_modules/.package-lock.json -nt package-lock.json ]] ||
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
rm -f build-web/site/analysis.js
web/node_modules/.bin/esbuild web/page/analysis.js --bundle --format=iife --target=es2020 \
    --outfile=build-web/site/analysis.js --log-level=warning
cp web/node_modules/@lichess-org/chessground/assets/chessground.{base,brown,cburnett}.css build-web/site/
