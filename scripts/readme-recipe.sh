#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the shell recipe of README.md that follows the line "<!-- recipe: NAME -->": the
# fenced block after it, as the README shows it, so that tests run what the README says.
# Usage: scripts/readme-recipe.sh README.md NAME
set -euo pipefail
readme=$1
name=$2
awk -v marker="<!-- recipe: ${name} -->" '
  $0 == marker { found = 1; next }
  found && !inside && /^```/ { inside = 1; next }
  inside && /^```/ { exit }
  inside { print }
' "$readme"
