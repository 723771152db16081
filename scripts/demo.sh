#!/usr/bin/env bash
# Runs the reference host on every example scene and says where the results are.
set -euo pipefail
build="${1:?usage: demo.sh BUILD_DIR OUT_DIR}"
out="${2:?usage: demo.sh BUILD_DIR OUT_DIR}"
host="$build/bin/qvhost"
"$host" info
for scene in examples/*.json; do
  name=$(basename "$scene" .json)
  "$host" run "$scene" --out "$out/$name" --preview first,last
  echo "demo: $scene -> $out/$name (tracks.csv, scene.gltf, preview PNGs)"
done
