#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs, when missing, what the demo needs (setup.sh demo) or what the tests, the lint and the
# benchmarks need besides (setup.sh, setup.sh test). Debian 12; apt-get runs only for an absent
# package, so it is safe to run again.
set -euo pipefail
what="${1:-test}"

# The demo: qvhost and the two plug-ins built (the compiler, CMake, Ninja
# and the libraries they link, the viewer's HTTP server among them) and run
# (Mesa's software EGL for previews).
demo_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libcli11-dev libfmt-dev libpng-dev libcpp-httplib-dev libssl-dev
  libegl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
)
# The tests, the benchmarks and their peers, the Windows cross-build and
# Wine, the sanitizers' clang, the lint tools, valgrind, and the Python
# module with its tests and Blender's import of it.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libtinygltf-dev libeigen3-dev
  libfftw3-dev libgsl-dev
  libgeographiclib-dev libkml-dev   # the tests' readers of the geographic outputs
  chromium                          # the viewer's page tests
  parallel slurm-wlm munge          # the split recipes' engines, in the tests
  g++-mingw-w64-x86-64-posix clang-14 libclang-rt-14-dev clang-tidy-14 clang-format-14 valgrind
  wine64
  pybind11-dev python3-dev python3-numpy python3-pytest blender
)

case "$what" in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: setup.sh [demo|test]" >&2
    exit 2
    ;;
esac
# Node.js and npm build the viewer's page (three.js, which qvhost view
# serves: the demo ends by pointing at it), run the glTF validator and the
# page's tests (playwright-core driving chromium); any installation of
# Node.js 18 or later will do.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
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
