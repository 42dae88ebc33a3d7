#!/usr/bin/env bash
# Runs every test program as a fresh clone meets it: nothing beside the
# checkout. In a private mount namespace the checkout's parent directory is
# replaced by an empty one holding only the checkout, so ../shared and any
# other sibling are gone, and CDINDEX_FIXTURES is unset. Every test must pass
# or skip; the reasons of the skips are listed.
#
#   fresh_clone_test.sh SOURCE_DIR BINARY_DIR TEST_PROGRAM...
# Exit 77 (skipped) when no mount namespace can be made or the build is
# outside the checkout.
set -euo pipefail
src=$(cd "$1" && pwd -P)
build=$(cd "$2" && pwd -P)
shift 2

case "$build/" in
  "$src"/*) ;;
  *) echo "SKIP: the build directory $build is outside the checkout"; exit 77 ;;
esac
parent=$(dirname "$src")
if [ "$parent" = / ]; then echo "SKIP: the checkout is the root directory"; exit 77; fi

namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "SKIP: cannot make a private mount namespace (unshare --mount)"
  exit 77
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"${namespace[@]}" env -u CDINDEX_FIXTURES bash -s "$src" "$parent" "$build" "$@" >"$log" 2>&1 <<'INNER' || status=$?
set -euo pipefail
src=$1 parent=$2 build=$3
shift 3
exec 3<"$src"
mount --make-rprivate /
mount -t tmpfs cdindex-empty "$parent"
mkdir "$src"
mount --no-canonicalize --bind /proc/self/fd/3 "$src"
exec 3<&-
[ -z "$(ls -A "$parent" | grep -vx "$(basename "$src")")" ]
# The programs side by side, each with its own log.
logs=$(mktemp -d)
pids=()
n=0
for program in "$@"; do
  (cd "$build" && "$program" >"$logs/$n" 2>&1) &
  pids+=($!)
  n=$((n + 1))
done
failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "$logs/$i"
done
rm -rf "$logs"
exit $failed
INNER

# The skips and their reasons, then the verdict.
grep -B1 -E '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$log" | grep -v '^--$' || true
if [ "$status" -ne 0 ]; then
  echo "FAILED with nothing beside the checkout:"
  cat "$log"
  exit 1
fi
echo "every test passed or skipped with nothing beside the checkout"
