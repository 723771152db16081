#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs Cesium (npm, pinned by tests/tools/czml/package-lock.json) into BUILD_DIR/czml with
# npm ci, when what is there was not installed from the same lock. Needs Node.js and npm.
set -euo pipefail
build="${1:?usage: install_cesium.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
target="$build/czml"
if [ -f "$target/node_modules/cesium/package.json" ] &&
   cmp -s "$here/package-lock.json" "$target/package-lock.json"; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "install_cesium: npm is missing (Debian packages nodejs and npm)" >&2
  exit 1
fi
echo "install_cesium: installing cesium into $target/node_modules (npm ci)" >&2
mkdir -p "$target"
cp "$here/package.json" "$here/package-lock.json" "$target/"
(cd "$target" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
