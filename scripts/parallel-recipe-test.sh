#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's GNU parallel recipe run as written, in a directory of its own laid out as the
# source tree (build/default/bin/qvhost, examples/), and the joined set compared byte for byte
# with one run over all the frames. Fails, saying why, when GNU parallel is missing.
# Usage: scripts/parallel-recipe-test.sh QVHOST WORK_DIR
set -euo pipefail
qvhost=$(readlink -f "$1")
work=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if ! grep -q "GNU parallel" <<<"$(parallel --version 2>/dev/null)"; then
  echo "FAIL: GNU parallel is not installed (Debian: apt-get install parallel;" \
    "scripts/setup.sh installs it)" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/build/default/bin"
ln -s "$qvhost" "$work/build/default/bin/qvhost"
ln -s "$source_dir/examples" "$work/examples"
recipe=$(bash "$source_dir/scripts/readme-recipe.sh" "$source_dir/README.md" parallel)
if [ -z "$recipe" ]; then
  echo "FAIL: README.md has no recipe marked parallel" >&2
  exit 1
fi
cd "$work"
echo "running the README's recipe:"
echo "$recipe"
bash -euo pipefail -c "$recipe" </dev/null
build/default/bin/qvhost run examples/orbit.json --out out/whole --progress none
if ! diff -r out/whole out/orbit; then
  echo "FAIL: the joined set is not the whole run's" >&2
  exit 1
fi
echo "the joined set is the whole run's, file for file:" $(ls out/orbit)
