#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the Windows DLLs and test programs (preset "mingw") and runs the test programs
# under Wine, each loading QV_Mover.dll and QV_Nurbs.dll with LoadLibrary as the host does.
#
# usage: scripts/run-windows-tests.sh [BINARY_DIR]     (default: build/mingw)
#
# The list of test programs is the build's windows-tests.txt (tests/CMakeLists.txt). Wine runs
# without a display, quiet (WINEDEBUG=-all), in a prefix of its own in BINARY_DIR/wineprefix,
# made on the first run (about 5 s). Each program has WINE_TEST_TIMEOUT seconds (default 120).
# Prints one line per program (tests passed, seconds) and a total.
# Exit status: 0 every program passed; 1 a build or a test failed, or Wine or the cross compiler
# is not installed (scripts/setup.sh installs both): never a silent skip.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary_dir=${1:-$root/build/mingw}
timeout_seconds=${WINE_TEST_TIMEOUT:-120}

# Debian's wine64 installs its loader outside PATH; a "wine" on PATH does as well.
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
if [ -z "$wine" ]; then
  echo "run-windows-tests: Wine is not installed (Debian package wine64; scripts/setup.sh" \
    "installs it): the Windows tests cannot run"
  exit 1
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  echo "run-windows-tests: x86_64-w64-mingw32-g++-posix is not installed (Debian package" \
    "g++-mingw-w64-x86-64-posix; scripts/setup.sh installs it): the Windows tests cannot be built"
  exit 1
fi

# Seconds since a $(date +%s%N) reading, to the hundredth.
elapsed() {
  local ns=$(($(date +%s%N) - $1))
  printf '%d.%02d' $((ns / 1000000000)) $((ns / 10000000 % 100))
}

mkdir -p "$binary_dir"
log=$binary_dir/run-windows-tests.log
cd "$root"
build_start=$(date +%s%N)
if ! { cmake --preset mingw -B "$binary_dir" && cmake --build "$binary_dir"; } >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "run-windows-tests: the mingw build failed (whole log: $log)"
  exit 1
fi
list=$binary_dir/windows-tests.txt
if [ ! -s "$list" ]; then
  echo "run-windows-tests: the build wrote no list of test programs ($list)"
  exit 1
fi
echo "run-windows-tests: build $(elapsed "$build_start") s"

export WINEPREFIX=$binary_dir/wineprefix
export WINEDEBUG=-all
# No display, no desktop; no Mono or Gecko installers; a crash ends the program, no debugger.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# The prefix's server. One left running from an earlier tree can hold this prefix's socket (the
# socket is named after the directory's inode, which a new tree may get again) and serve a prefix
# that is gone; so it is stopped before the prefix is made or used, and after the run.
wineserver=""
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wineserver=$candidate
    break
  fi
done
stop_server() {
  if [ -n "$wineserver" ]; then "$wineserver" -k >/dev/null 2>&1 || true; fi
}
trap stop_server EXIT
stop_server

# A prefix is usable when Wine's system libraries are in it and making it said no loader error.
prefix_ready() {
  [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] &&
    ! grep -q "could not load" "$binary_dir/wineprefix.log" 2>/dev/null
}
make_prefix() {
  rm -rf "$WINEPREFIX"
  "$wine" wineboot --init >"$binary_dir/wineprefix.log" 2>&1 && stop_server && prefix_ready
}
if ! prefix_ready; then
  prefix_start=$(date +%s%N)
  # Once more after a failed start: a server or loader hiccup, not a fault of the tree.
  if ! make_prefix && ! { stop_server; make_prefix; }; then
    cat "$binary_dir/wineprefix.log"
    echo "run-windows-tests: Wine could not make its prefix $WINEPREFIX"
    exit 1
  fi
  echo "run-windows-tests: new Wine prefix" \
    "$(elapsed "$prefix_start") s"
fi

# The programs find mojo.dll and MojoUtil.dll beside them in bin/, the modules by the build
# tree's absolute path (on drive Z:, Wine's view of /).
cd "$binary_dir/bin"
failures=0
programs=0
tests=0
run_start=$(date +%s%N)
while IFS= read -r program; do
  [ -n "$program" ] || continue
  programs=$((programs + 1))
  output=$binary_dir/wine-$program.log
  start=$(date +%s%N)
  status=0
  timeout "$timeout_seconds" "$wine" "./$program" --gtest_color=no >"$output" 2>&1 || status=$?
  seconds=$(elapsed "$start")
  # GoogleTest's last lines: "[==========] N tests from M test suites ran." and the verdict.
  ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$output" | tail -n 1)
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$output" | tail -n 1)
  if [ "$status" -eq 0 ] && [ -n "$ran" ] && [ "$ran" -gt 0 ] && [ "$passed" = "$ran" ]; then
    echo "  $program: $ran tests passed, $seconds s"
    tests=$((tests + ran))
  else
    if [ "$status" -eq 124 ]; then
      echo "  $program: no answer within $timeout_seconds s"
    fi
    echo "  $program: FAILED (exit status $status), its output:"
    sed 's/^/    /' "$output" | tail -n 80
    failures=$((failures + 1))
  fi
done <"$list"
total=$(elapsed "$run_start")

if [ "$failures" -ne 0 ]; then
  echo "run-windows-tests: $failures of $programs programs failed under Wine ($total s)"
  exit 1
fi
echo "run-windows-tests: $tests tests in $programs programs passed under Wine in $total s"
