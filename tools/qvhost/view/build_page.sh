#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the viewer's page into PAGE_DIR: npm ci from the committed lockfile into NPM_DIR (again
# only when the lockfile changed), then the page's own files and the three.js modules it imports.
# Needs Node.js and npm. When npm is missing or its registry cannot be reached it says so and ends
# with 0 without a page, so that the rest of the build goes on; qvhost view then says the page is
# missing and the browser tests fail saying why.
set -euo pipefail
src="${1:?usage: build_page.sh SOURCE_DIR NPM_DIR PAGE_DIR}"
npm_dir="${2:?usage: build_page.sh SOURCE_DIR NPM_DIR PAGE_DIR}"
page="${3:?usage: build_page.sh SOURCE_DIR NPM_DIR PAGE_DIR}"

no_page() {
  rm -rf "$page"
  echo "qvhost view: $1" >&2
  echo "qvhost view: the viewer's page is NOT built (qvhost view will say so); the rest of the build goes on" >&2
  exit 0
}

mkdir -p "$npm_dir"
if ! cmp -s "$src/package-lock.json" "$npm_dir/installed-lock.json" ||
   [ ! -d "$npm_dir/node_modules/three" ]; then
  command -v npm >/dev/null 2>&1 ||
    no_page "npm is missing (Debian packages nodejs and npm; scripts/setup.sh installs them)"
  cp "$src/package.json" "$src/package-lock.json" "$npm_dir/"
  echo "qvhost view: npm ci (three.js for the page, playwright-core and pngjs for its tests)" >&2
  if ! (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error --fetch-retries=1 \
          --fetch-timeout=60000 </dev/null); then
    no_page "npm ci failed in $npm_dir (no network, or the npm registry cannot be reached?)"
  fi
  cp "$src/package-lock.json" "$npm_dir/installed-lock.json"
fi

# Built beside and swapped in, so that a page is either the old one or the new one.
next="$page.next"
rm -rf "$next"
mkdir -p "$next"
cp -R "$src/page/." "$next/"
node "$src/vendor_modules.mjs" "$npm_dir/node_modules" "$next/vendor" \
  three/build/three.module.js \
  three/examples/jsm/loaders/GLTFLoader.js \
  three/examples/jsm/controls/OrbitControls.js
cp "$npm_dir/node_modules/three/LICENSE" "$next/vendor/three/LICENSE.txt"
rm -rf "$page"
mv "$next" "$page"
