#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the Windows DLLs (preset "mingw") and checks what QV_Mover.dll shows its loader.
#
# usage: scripts/check-windows-exports.sh [BINARY_DIR]     (default: build/mingw)
#
# Checks, with the mingw-w64 objdump:
# - QV_Mover.dll's export name table is exactly AboutString, NumPlugs, Plugin, Version,
#   VersionString: no C++ symbol, no entry point missing;
# - its DllMain returns TRUE at once (mov $1,%eax; ret), whatever the reason;
# - it imports mojo.dll and MojoUtil.dll by those names, and neither it nor the host DLLs import
#   a compiler runtime DLL (libstdc++, libgcc_s, libwinpthread): those are linked in statically.
# Exit status: 0 all hold; 1 the build failed or a check did not hold; 77 the cross tools are not
# installed (Debian package g++-mingw-w64-x86-64-posix), which CTest reports as skipped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary_dir=${1:-$root/build/mingw}
triplet=x86_64-w64-mingw32
objdump=$triplet-objdump

for tool in "$triplet-g++-posix" "$objdump"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check-windows-exports: $tool is not installed (Debian package" \
      "g++-mingw-w64-x86-64-posix); skipped"
    exit 77
  fi
done

mkdir -p "$binary_dir"
log=$binary_dir/check-windows-exports.log
cd "$root"
if ! { cmake --preset mingw -B "$binary_dir" && cmake --build "$binary_dir"; } >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "check-windows-exports: the mingw build failed (whole log: $log)"
  exit 1
fi

module=$binary_dir/plugins/QV_Mover.dll
if [ ! -f "$module" ]; then
  echo "check-windows-exports: the build made no $module"
  exit 1
fi
failures=0
fail() {
  echo "check-windows-exports: $*"
  failures=$((failures + 1))
}

# objdump -p lists the export names under "[Ordinal/Name Pointer] Table", one "[ i] Name" a line,
# up to the next blank line. (The awk scripts read to the end: objdump must not meet a closed pipe.)
exports=$("$objdump" -p "$module" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && NF == 0 { names = 0 }
  names { print $NF }' | sort)
expected=$(printf '%s\n' AboutString NumPlugs Plugin Version VersionString)
echo "QV_Mover.dll exports: $(paste -sd" " <<<"$exports")"
if [ "$exports" != "$expected" ]; then
  fail "QV_Mover.dll must export exactly the five entry points;" \
    "differences (< expected, > found):"
  diff <(echo "$expected") <(echo "$exports") || true
fi

# The instructions of DllMain up to its first return (what follows is alignment padding).
dllmain=$("$objdump" -d --no-show-raw-insn --disassemble=DllMain "$module" | awk -F'\t' '
  /^ *[0-9a-f]+:\t/ && !done { sub(/ +$/, "", $2); print $2; done = $2 ~ /^ret/ }' |
  tr -s ' ' | paste -sd';' -)
echo "DllMain: $dllmain"
if [ "$dllmain" != "mov \$0x1,%eax;ret" ]; then
  fail "DllMain must only return TRUE"
fi

imports() { "$objdump" -p "$1" | awk '/^\tDLL Name: / { print $3 }'; }
module_imports=$(imports "$module")
echo "QV_Mover.dll imports: $(paste -sd" " <<<"$module_imports")"
for host_dll in mojo.dll MojoUtil.dll; do
  grep -qx "$host_dll" <<<"$module_imports" || fail "QV_Mover.dll does not import $host_dll"
done
for dll in "$module" "$binary_dir/bin/mojo.dll" "$binary_dir/bin/MojoUtil.dll"; do
  runtime=$(imports "$dll" | grep -iE '^(libstdc\+\+|libgcc_s|libwinpthread)' || true)
  [ -z "$runtime" ] ||
    fail "$(basename "$dll") imports a compiler runtime DLL: $(paste -sd" " <<<"$runtime")"
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "check-windows-exports: QV_Mover.dll exports the five entry points and nothing else," \
  "its DllMain returns TRUE, no DLL imports a compiler runtime"
