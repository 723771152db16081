#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the build, the tests and the benchmarks need, when missing.
# Debian 12. Runs apt-get only if a package is absent; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libtinygltf-dev libpng-dev
  libegl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
  libfftw3-dev libgsl-dev
  libfmt-dev libeigen3-dev
  libgeographiclib-dev libkml-dev   # the tests' readers of the geographic outputs
  libcpp-httplib-dev chromium
  g++-mingw-w64-x86-64-posix clang-14 libclang-rt-14-dev clang-tidy-14 clang-format-14 valgrind
  wine64
  pybind11-dev python3-dev python3-numpy python3-pytest blender
)
# Node.js and npm run the glTF validator, build the viewer's page (three.js)
# and run its tests (playwright-core driving chromium); any installation of
# Node.js 18 or later will do.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
