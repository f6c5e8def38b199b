#!/usr/bin/env bash
# Builds the WebAssembly engine and its package (web/build.sh), then runs their tests: the
# engine through its Node interface (the bench seals, the UCI loop on messages) and the
# analysis page in headless Chromium, whose screenshots go to build-web/test-artefacts/.
# Installs Debian's Chromium and a font when missing; web/build.sh installs the npm packages,
# the tests' puppeteer-core among them (it drives that Chromium and downloads no browser).
set -euo pipefail
cd "$(dirname "$0")/.."
web/build.sh
web/install.sh chromium:chromium python3:python3 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fonts-dejavu-core
cd web
node --test test/*.test.js
