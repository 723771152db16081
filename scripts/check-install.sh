#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The install and the Debian package tried as a user would: installed into a fresh prefix and
# unpacked from the .deb, each run from another directory on an installed example.
# Usage: check-install.sh BUILD_DIR WORK_DIR (WORK_DIR is emptied first). Needs cmake, cpack and
# dpkg-deb (Debian's dpkg); fails, saying why, without them.
set -euo pipefail
build="$(cd "${1:?usage: check-install.sh BUILD_DIR WORK_DIR}" && pwd)"
work="${2:?usage: check-install.sh BUILD_DIR WORK_DIR}"
rm -rf "$work"
mkdir -p "$work/elsewhere"
work="$(cd "$work" && pwd)"
for tool in cmake cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check-install: $tool is missing (Debian: cmake, dpkg)"; exit 1; }
done

fail() { echo "check-install: $*"; exit 1; }

# Runs the program of a tree under $1 from another directory: info names
# the tree's own plug-ins, the libraries come from the tree, and an
# installed example runs into a set of its own.
try_tree() {
  local root="$1" what="$2"
  local qvhost="$root/bin/qvhost"
  [ -x "$qvhost" ] || fail "$what: no $qvhost"
  cd "$work/elsewhere"
  local info
  info=$("$qvhost" info) || fail "$what: qvhost info failed"
  grep -qF "modules from $root/lib/qvhost/plugins (beside the program" <<<"$info" ||
    fail "$what: info does not say it took the plug-ins beside the program:"$'\n'"$info"
  grep -qF "path: $root/lib/qvhost/plugins/QV_Mover.so" <<<"$info" ||
    fail "$what: QV_Mover.so was not loaded from the tree:"$'\n'"$info"
  grep -qF "examples: $root/share/qvhost/examples" <<<"$info" || fail "$what: info names no examples"
  grep -qF "documentation: $root/share/doc/qvhost" <<<"$info" || fail "$what: info names no docs"
  # The host libraries are the tree's, not the build's.
  # ldd's whole output first: grep -q stops reading at its match, and under pipefail the
  # SIGPIPE that ldd may then get would fail the check.
  local libs
  libs=$(ldd "$qvhost")
  grep -qF "libmojo.so => $root/" <<<"$libs" || fail "$what: libmojo.so is not the tree's: $(grep mojo <<<"$libs")"
  for doc in README.md LICENSE guide.md qvhost.md images/flight_overview.png; do
    [ -f "$root/share/doc/qvhost/$doc" ] || fail "$what: $doc is not installed"
  done
  local out="$work/elsewhere/$what-orbit"
  LIBGL_ALWAYS_SOFTWARE=1 "$qvhost" run "$root/share/qvhost/examples/orbit.json" -o "$out" -f 0-23 -p 23 \
    --size 64x36 --progress none >"$work/$what.out" 2>"$work/$what.err" || fail "$what: the run failed: $(cat "$work/$what.err")"
  [ ! -s "$work/$what.err" ] || fail "$what: the run said: $(cat "$work/$what.err")"
  for f in tracks.csv scene.gltf scene.bin preview_0023.png; do
    [ -s "$out/$f" ] || fail "$what: the run wrote no $f"
  done
  [ "$(wc -l <"$out/tracks.csv")" -eq $((1 + 24 * 4)) ] || fail "$what: tracks.csv has $(wc -l <"$out/tracks.csv") lines"
  echo "check-install: $what: $qvhost runs the installed orbit from $work/elsewhere"
}

# 1. cmake --install into a fresh prefix.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install failed"; }
try_tree "$work/prefix" prefix

# 2. cpack -G DEB, unpacked with dpkg-deb -x.
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/package/qvhost_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no qvhost_*.deb: $(ls "$work/package")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpng16-16 libegl1; do
  grep -q "$lib" <<<"$depends" || fail "the package's Depends lacks $lib: $depends"
done
dpkg-deb -x "$deb" "$work/unpacked"
try_tree "$work/unpacked/usr" package
echo "check-install: $(basename "$deb") ($(dpkg-deb -f "$deb" Version)), Depends: $depends"
