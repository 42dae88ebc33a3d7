#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it
# (.clang-format at the top); names each such file. `make format` formats
# them all. CI runs it from .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format > /dev/null || { echo "check_format: clang-format is not installed" >&2; exit 1; }
differ=()
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" > /dev/null 2>&1; then differ+=("$file"); fi
done < <(git ls-files -z -- '*.cpp' '*.h')
if [ ${#differ[@]} -ne 0 ]; then
  printf '%s\n' "${differ[@]}"
  echo "check_format: ${#differ[@]} file(s) not formatted; run make format" >&2
  exit 1
fi
