#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the reference host on every example scene, then says what it wrote and where, and how to
# view one in the browser.
# Warnings and errors of the host appear as they come; the summary comes last.
set -euo pipefail
build="${1:?usage: demo.sh BUILD_DIR OUT_DIR}"
out="${2:?usage: demo.sh BUILD_DIR OUT_DIR}"
host="$build/bin/qvhost"
summary=()
for scene in examples/*.json; do
  name=$(basename "$scene" .json)
  echo "demo: running $scene"
  "$host" run "$scene" --out "$out/$name" --preview first,middle,last >/dev/null
  files=$(cd "$out/$name" && ls tracks.csv scene.gltf scene.bin scene.czml tour.kml preview_*.png 2>/dev/null | paste -sd' ')
  summary+=("  $out/$name/: $files")
done
echo
echo "demo: ${#summary[@]} example scenes run by $host:"
printf '%s\n' "${summary[@]}"
echo "scene.czml opens in a web globe that reads CZML, tour.kml in a desktop globe that plays KML tours"
echo "(planet longitudes negated, east positive: docs/qvhost.md, \"Geographic coordinates\")."
echo "What each example shows: docs/examples.md; the outputs' conventions: docs/qvhost.md;"
echo "what the parameters mean: docs/guide.md; the types' parameters: $host info QV_Mover"
viewed=flight
[ -d "$out/$viewed" ] || viewed=$name
echo
echo "To look at one in the browser (played, from any camera; Ctrl-C ends it):"
echo "  $host view $out/$viewed"
