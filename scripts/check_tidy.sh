#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of src/
# and tools/, and fails on any finding. Uses the compile commands of BUILD
# (default: build), configured here with CMAKE_EXPORT_COMPILE_COMMANDS; a
# g++-only warning option there is no finding of clang's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=${TIDY_JOBS:-2}

command -v run-clang-tidy > /dev/null || { echo "check_tidy: clang-tidy is not installed" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
run-clang-tidy -quiet -j "$jobs" -p "$build" -extra-arg=-Wno-unknown-warning-option "$root/(src|tools)/.*\.cpp$" 2>&1 | grep -v "^Suppressed\|^Use -header-filter\|^[0-9]* warnings generated" | tee "$build/tidy.log" > /dev/null || true
if grep -q "error:\|warning:" "$build/tidy.log"; then
  grep "error:\|warning:" "$build/tidy.log" | sort -u
  echo "check_tidy: findings above" >&2
  exit 1
fi
echo "check_tidy: clean"
