#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Khronos glTF validator (npm package gltf-validator) into
# BUILD_DIR/node_modules when it is missing. Needs Node.js and npm.
set -euo pipefail
build="${1:?usage: install_validator.sh BUILD_DIR}"
version="2.0.0-dev.3.10"
mkdir -p "$build"
if [ -f "$build/node_modules/gltf-validator/package.json" ] &&
   grep -q "\"version\": \"$version\"" "$build/node_modules/gltf-validator/package.json"; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "install_validator: npm is missing (Debian packages nodejs and npm)" >&2
  exit 1
fi
echo "install_validator: installing gltf-validator@$version into $build/node_modules" >&2
npm install --prefix "$build" --no-audit --no-fund --no-save --loglevel=error \
  "gltf-validator@$version" </dev/null
