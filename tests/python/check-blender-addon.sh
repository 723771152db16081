#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs blender_addon_check.py in Blender, headless: the add-on qvhost_blender imports examples and
# their objects' matrices are checked against qvhost's tracks. Fails, saying why, when Blender
# cannot start (scripts/setup.sh installs it).
# usage: check-blender-addon.sh PYTHON_DIR QVHOST OUT_DIR SCENE.json...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python_dir=${1:?usage: check-blender-addon.sh PYTHON_DIR QVHOST OUT_DIR SCENE.json...}
qvhost=${2:?}
out=${3:?}
shift 3
if ! command -v blender >/dev/null; then
  echo "check-blender-addon: FAILED: blender is not installed (bash scripts/setup.sh installs it)"
  exit 1
fi
if ! version=$(blender -b --factory-startup --python-exit-code 1 --python-expr "import numpy" 2>&1); then
  echo "check-blender-addon: FAILED: blender cannot start headless or lacks numpy:"
  echo "$version" | tail -n 20
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
log="$out/blender.log"
status=0
blender -b --factory-startup --python-exit-code 1 --python "$here/blender_addon_check.py" -- \
  "$python_dir" "$qvhost" "$out" "$@" >"$log" 2>&1 || status=$?
grep '^blender-addon' "$log" || true
if [ "$status" -ne 0 ] || ! grep -q '^blender-addon: ok$' "$log"; then
  echo "check-blender-addon: FAILED (exit $status); the end of $log:"
  tail -n 30 "$log"
  exit 1
fi
