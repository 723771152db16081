#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the reference host on every example scene under valgrind's memcheck:
# any memory error, or any block definitely lost, fails. A few frames of each
# scene, and one preview (the offscreen OpenGL path), keep it to a minute or
# two. valgrind.supp holds the one suppression needed (the dynamic loader).
# Usage: valgrind-examples.sh QVHOST EXAMPLES_DIR OUT_DIR
set -euo pipefail
qvhost="${1:?usage: valgrind-examples.sh QVHOST EXAMPLES_DIR OUT_DIR}"
examples="${2:?usage}"
out="${3:?usage}"

if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind is not installed" >&2
  exit 77
fi

export LIBGL_ALWAYS_SOFTWARE=1
status=0
first=1
for scene in "$examples"/*.json; do
  name=$(basename "$scene" .json)
  preview=()
  if ((first)); then preview=(--preview first); first=0; fi
  if ! valgrind --quiet --error-exitcode=9 --leak-check=full \
      --suppressions="$(dirname "$0")/valgrind.supp" \
      --errors-for-leak-kinds=definite --show-leak-kinds=definite \
      "$qvhost" run "$scene" --frames 0-3 --out "$out/$name" "${preview[@]}"; then
    echo "valgrind: $scene: memory errors or definite leaks (see above)" >&2
    status=1
  fi
done
exit $status
