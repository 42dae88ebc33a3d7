#!/usr/bin/env bash
# Indexing a generated disc as a new disc against find(1) over the same tree:
# wall time and peak memory, at two tree sizes.
#   bench/index_tree.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/bench/out}
mkdir -p "$out"

measure() {  # prints "seconds maxrss_kib" for a command
  /usr/bin/time -f '%e %M' -o "$out/time.txt" "$@" > /dev/null
  cat "$out/time.txt"
}

for size in "20000 2000" "200000 20000"; do
  set -- $size
  files=$1 dirs=$2
  tree=$out/tree-$files
  if [ ! -d "$tree" ]; then python3 "$root/scripts/make_bench_tree.py" "$tree" "$files" "$dirs"; fi
  find "$tree" > /dev/null  # warm the cache for both runs
  work=$out/work-$files
  best_index=999999 best_find=999999 rss=0
  for round in 1 2 3; do
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && "$build/cdindex-setup" --switch-command "x %DRIVE% %DISKNUM%" --drive E > /dev/null)
    read -r secs kib < <(cd "$work" && CDINDEX_DRIVE_E=$tree measure "$build/cdindex" /C)
    best_index=$(python3 -c "print(min($best_index, $secs))")
    rss=$kib
    read -r fsecs _ < <(measure find "$tree" -printf '%s %TY%Tm%Td %p\n')
    best_find=$(python3 -c "print(min($best_find, $fsecs))")
  done
  records=$("$build/dbfdump" --csv "$work/DISKINFO/CD000000.DBF" | tail -n +2 | wc -l)
  # The batch check's figure includes adding the disc to the search index;
  # that share alone, and du -s (the walk and a stat per entry) beside it.
  rm -rf "$work/DISKINFO/_SEARCH"
  read -r usecs _ < <(cd "$work" && measure "$build/cdindex-find" --update-index)
  read -r dsecs _ < <(measure du -s "$tree")
  echo "files=$files search-index update=${usecs}s du-s=${dsecs}s index/du=$(python3 -c \
    "print(round($best_index / max($dsecs, 0.01), 2))")"
  ratio=$(python3 -c "print(round($best_index / max($best_find, 0.01), 2))")
  echo "files=$files dirs=$dirs records=$records index=${best_index}s find=${best_find}s ratio=$ratio peak_rss=${rss}KiB"
done
