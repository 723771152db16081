#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (fuzz/) in build/fuzz and runs each for a fixed time.
#
#   FUZZ_SECONDS   seconds per target (default 120)
#   FUZZ_TARGETS   which targets (default: fuzz_objects fuzz_scene fuzz_run)
#   FUZZ_JOBS      parallel fuzzing processes per target (default 1)
#   FUZZ_BUILD     build directory (default build/fuzz)
#
# The build is clang-14 with AddressSanitizer, UndefinedBehaviorSanitizer and
# the fuzzer's coverage on everything, the modules included; only the fuzz
# executables link libFuzzer's driver. Inputs the fuzzer finds interesting
# accumulate in build/fuzz/corpus/<target>, seeded from fuzz/corpus/<target>
# (the kept regression inputs) and, for the scene target, examples/*.json.
# A crash leaves its input in build/fuzz/artifacts/<target>/; keep it as a
# regression case by copying it into fuzz/corpus/<target>/ once it is fixed
# (the tests in tests/hardening replay that folder). The exit status is
# non-zero when any target found a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-120}"
targets="${FUZZ_TARGETS:-fuzz_objects fuzz_scene fuzz_run}"
jobs="${FUZZ_JOBS:-1}"
root="$PWD"
build="${FUZZ_BUILD:-$root/build/fuzz}"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_WERROR=OFF \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target fuzz_targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  # Only the seed folders that exist: a target may have no kept inputs yet.
  seeds=()
  [ -d "$root/fuzz/corpus/$target" ] && seeds+=("$root/fuzz/corpus/$target")
  options=()
  if [ "$target" = fuzz_scene ] || [ "$target" = fuzz_run ]; then
    # Both read scene files: each starts from the other's kept inputs too.
    for other in fuzz_scene fuzz_run; do
      if [ "$other" != "$target" ] && [ -d "$root/fuzz/corpus/$other" ]; then
        seeds+=("$root/fuzz/corpus/$other")
      fi
    done
    seeds+=("$root/examples")
    options+=(-dict="$root/fuzz/scene.dict" -max_len=8192)
  fi
  if [ "$jobs" -gt 1 ]; then
    # Parallel workers write their logs (fuzz-N.log) into the working directory,
    # one per target (build/fuzz/logs/<target>), so that targets can run at once.
    options+=(-jobs="$jobs" -workers="$jobs")
  fi
  mkdir -p "$build/logs/$target"
  echo "== $target: ${seconds}s"
  if ! (cd "$build/logs/$target" && "$build/bin/$target" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "${options[@]}" "$corpus" "${seeds[@]}"); then
    echo "== $target found a failure; its input is in $artifacts/" >&2
    status=1
  fi
done
exit $status
