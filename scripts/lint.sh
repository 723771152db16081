#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# make lint: the tree's formatting (clang-format, .clang-format) and the
# chosen clang-tidy checks (.clang-tidy) over every source the default build
# compiles; fails on any finding. Usage: scripts/lint.sh BUILD_DIR [REGEX]
# (REGEX narrows the clang-tidy run to matching files, for a quick look).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
files=${2:-"$(pwd)/(host|plug|mover|path|module|numerics|nurbs|tools|tests|bench|fuzz)/"}

mapfile -t sources < <(git ls-files '*.cc' '*.h' '*.cpp')
if ! clang-format-14 --dry-run -Werror "${sources[@]}"; then
  echo "lint: the files above are not formatted; run clang-format-14 -i on them"
  exit 1
fi
echo "lint: clang-format: ${#sources[@]} files formatted"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" "$files" >"$log" 2>&1 || status=$?
# Keep the findings and their context; drop the per-file chatter. A header
# is named as the compiler found it, through its target's include root in
# the build tree (cmake/QvTargets.cmake, qv_headers); name the source instead.
include_roots="$(cd "$build" && pwd)/include"
grep -vE '^(clang-tidy-14 |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Error while processing)' "$log" |
  sed -e 's/\x1b\[[0-9;]*m//g' -e "s|$include_roots/[^/]*/|$(pwd)/|g" || true
if [ "$status" -ne 0 ] || grep -qE '(warning|error): ' "$log"; then
  echo "lint: clang-tidy reported the findings above"
  exit 1
fi
echo "lint: clang-tidy: 0 findings"
