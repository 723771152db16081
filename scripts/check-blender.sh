#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Imports qvhost's glTF of example scenes into Blender, headless, and checks that every camera's
# world position and view direction agree with tracks.csv mapped through the file's planetFrame.
#
# usage: scripts/check-blender.sh QVHOST OUT_DIR [EXAMPLE ...]   (default: flight orbit)
#
# Tolerances: 1 mm for positions; 2e-5 degrees for view directions. The glTF itself holds views
# to about 5e-6 degrees (its rotations are 32-bit floats); Blender's importer and its matrices
# work in single precision too and add up to about 1.2e-5 degrees, which no file can avoid.
# scripts/setup.sh installs Blender and numpy (Debian: blender python3-numpy); CTest runs this
# script as the test "blender_import", which fails, saying why, when Blender cannot start.
# Exit status: 0 all agree; 1 a camera does not, or Blender or its numpy is missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qvhost=${1:?usage: check-blender.sh QVHOST OUT_DIR [EXAMPLE ...]}
out=${2:?usage: check-blender.sh QVHOST OUT_DIR [EXAMPLE ...]}
shift 2
examples=("$@")
[ ${#examples[@]} -gt 0 ] || examples=(flight orbit)

if ! command -v blender >/dev/null ||
    ! blender -b --factory-startup --python-exit-code 1 --python-expr "import numpy" >/dev/null 2>&1; then
  echo "check-blender: FAILED: blender or python3-numpy is not installed or does not start headless (bash scripts/setup.sh installs them)"
  exit 1
fi

status=0
for name in "${examples[@]}"; do
  dir="$out/$name"
  rm -rf "$dir"
  "$qvhost" run "$root/examples/$name.json" --out "$dir" >/dev/null
  echo "check-blender: $name"
  if ! blender -b --factory-startup --python-exit-code 1 --python "$root/scripts/blender_check.py" -- \
      "$dir/scene.gltf" "$dir/tracks.csv" 1e-3 2e-5 >"$dir/blender.log" 2>&1; then
    status=1
  fi
  grep '^blender-check' "$dir/blender.log" || { tail -n 20 "$dir/blender.log"; status=1; }
done
exit $status
