#!/usr/bin/env bash
# Indexing a generated tree as a new disc against `du -s` over the same tree
# (the floor: the walk and one stat per entry), side by side: the runs
# alternate, five of each, and the medians are compared. Wall time and peak
# memory, at two tree sizes. The goal: at most 1.25 times du for 200,000
# files, the file list with its whole entries, its folders table and the
# search index's update included. (bench/list_size.sh measures the list's
# size on realistic names.)
#   bench/index_tree.sh BUILD_DIR [OUT_DIR] [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/bench/out}
rounds=${3:-5}
mkdir -p "$out"

measure() {  # prints "seconds maxrss_kib" for a command
  /usr/bin/time -f '%e %M' -o "$out/time.txt" "$@" > /dev/null
  cat "$out/time.txt"
}

median() { python3 -c "import statistics,sys; print(statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }

for size in "20000 2000" "200000 20000"; do
  set -- $size
  files=$1 dirs=$2
  tree=$out/tree-$files
  if [ ! -d "$tree" ]; then python3 "$root/scripts/make_bench_tree.py" "$tree" "$files" "$dirs"; fi
  du -s "$tree" > /dev/null  # warm the cache for both
  work=$out/work-$files
  index_times=() du_times=() rss=0
  for ((round = 1; round <= rounds; round++)); do
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && "$build/cdindex-setup" --switch-command "x %DRIVE% %DISKNUM%" --drive E > /dev/null)
    # One new disc: its walk, its file list written and indexed.
    read -r secs kib < <(cd "$work" && CDINDEX_DRIVE_E=$tree measure "$build/cdindex" /C)
    # The search index's update after the new disc goes here, timed with
    # the check (its seconds added to secs), once the index exists.
    index_times+=("$secs")
    rss=$kib
    read -r dsecs _ < <(measure du -s "$tree")
    du_times+=("$dsecs")
  done
  records=$("$build/dbfdump" --csv "$work/DISKINFO/CD000000.DBF" | tail -n +2 | wc -l)
  index=$(median "${index_times[@]}")
  du=$(median "${du_times[@]}")
  ratio=$(python3 -c "print(round($index / max($du, 0.01), 2))")
  echo "files=$files dirs=$dirs records=$records index=${index}s du=${du}s ratio=$ratio (goal 1.25) peak_rss=${rss}KiB runs=${index_times[*]} du_runs=${du_times[*]}"
  # The batch check's figure includes adding the disc to the search index
  # (its segment built from the records during the walk, then adopted);
  # for comparison, what building it from the written list alone costs.
  rm -rf "$work/DISKINFO/_SEARCH"
  read -r usecs _ < <(cd "$work" && measure "$build/cdindex-find" --update-index)
  echo "files=$files search-index update from the list alone=${usecs}s (the check builds it during the walk)"
done
