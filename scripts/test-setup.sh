#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Test-time tools that come from npm, installed into the build directory when missing: the glTF
# validator, and Cesium, which reads scene.czml in the tests.
set -euo pipefail
build="${1:?usage: test-setup.sh BUILD_DIR}"
if [ -x tools/qvhost/export/install_validator.sh ]; then
  bash tools/qvhost/export/install_validator.sh "$build"
fi
bash tests/tools/czml/install_cesium.sh "$build"
