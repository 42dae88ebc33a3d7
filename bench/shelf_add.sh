#!/usr/bin/env bash
# cdindex-add against the batch check over the same discs: 500 disc images
# of 5,000 files each, added in one command into a new catalogue, against
# the same images indexed by `cdindex /C` as the 500 slots of a changer
# (CDINDEX_DRIVE_E=.../disc%DISKNUM%.iso, no switch command). Both write
# the same lists, details and search index; the goal is a ratio of at most
# 1.05. After a round that warms both up, the runs alternate, ROUNDS of
# each, and the medians are compared.
#   bench/shelf_add.sh BUILD_DIR [OUT_DIR] [ROUNDS]
# SHELF_DISCS and SHELF_FILES change the size (a quick look: 50 and 500).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/bench/out}
rounds=${3:-3}
discs=${SHELF_DISCS:-500}
files=${SHELF_FILES:-5000}
mkdir -p "$out"
command -v xorriso >/dev/null || { echo "shelf_add: xorriso is not installed" >&2; exit 1; }

# The images, made once and kept: one tree of FILES files in 50
# directories, each image that tree and a root file of its own.
data=${BENCH_DATA:-$out}/shelf-$discs-$files
if [ ! -f "$data/done" ]; then
  rm -rf "$data" && mkdir -p "$data/tree"
  python3 - "$data/tree" "$files" <<'PY'
import os, sys
tree, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    d = os.path.join(tree, "DIR%02d" % (i % 50))
    os.makedirs(d, exist_ok=True)
    path = os.path.join(d, "FILE%05d.DAT" % i)
    with open(path, "wb") as f:
        f.truncate(i * 37 % 2048)  # a sector at most: the 500 images fit in the page cache
    os.utime(path, (946684800 + i * 3600, 946684800 + i * 3600))
PY
  for ((i = 1; i <= discs; i++)); do
    echo "$i" > "$data/id"
    xorriso -as mkisofs -quiet -R -J -o "$data/disc$i.iso" -graft-points \
      "/=$data/tree" "/DISC$i.TXT=$data/id" 2>/dev/null
  done
  touch "$data/done"
fi
cat "$data"/disc*.iso > /dev/null  # the same cache for both

measure() {  # prints "seconds maxrss_kib cpu_seconds" for a command run in the directory $1
  local dir=$1
  shift
  # Nothing left to write back from before: the lists' fsyncs would wait
  # for it, and the run after the images were made would pay for them.
  sync
  (cd "$dir" && /usr/bin/time -f '%e %M %U %S' -o "$out/time.txt" "$@" > /dev/null 2>&1)
  python3 -c "import sys; e, m, u, s = sys.argv[1:]; print(e, m, round(float(u) + float(s), 2))" \
    $(cat "$out/time.txt") > "$out/time.txt.new" && mv "$out/time.txt.new" "$out/time.txt"
  cat "$out/time.txt"
}
median() { python3 -c "import statistics,sys; print(statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }

drives=()
for ((i = 1; i <= discs; i++)); do drives+=(--drive "E:$i"); done
add_times=() check_times=() add_cpu=() check_cpu=() add_rss=0 check_rss=0
# Round 0 warms both up and is not counted; then the order alternates
# (add first, then the check first), so neither always runs second.
for ((round = 0; round <= rounds; round++)); do
  order="add check"
  [ $((round % 2)) = 0 ] && order="check add"
  for kind in $order; do
    work=$out/shelf-work-$kind
    rm -rf "$work" && mkdir -p "$work"
    if [ "$kind" = add ]; then
      read -r secs kib cpu < <(measure "$work" "$build/cdindex-add" "$data"/disc*.iso)
      [ "$round" = 0 ] || add_times+=("$secs") add_cpu+=("$cpu") add_rss=$kib
    else
      (cd "$work" && "$build/cdindex-setup" "${drives[@]}" > /dev/null)
      export CDINDEX_DRIVE_E="$data/disc%DISKNUM%.iso"
      read -r secs kib cpu < <(measure "$work" "$build/cdindex" /C)
      unset CDINDEX_DRIVE_E
      [ "$round" = 0 ] || check_times+=("$secs") check_cpu+=("$cpu") check_rss=$kib
    fi
    lists=$(find "$work/DISKINFO" -maxdepth 1 -name 'CD*.DBF' | wc -l)
    [ "$lists" = "$discs" ] || { echo "shelf_add: $kind wrote $lists lists of $discs" >&2; exit 1; }
  done
done
add=$(median "${add_times[@]}")
check=$(median "${check_times[@]}")
ratio=$(python3 -c "print(round($add / max($check, 0.01), 3))")
# On a busy machine the wall time swings; the processor time (user and
# system) of each is steadier.
cpu_ratio=$(python3 -c "print(round($(median "${add_cpu[@]}") / max($(median "${check_cpu[@]}"), 0.01), 3))")
verdict=$(python3 -c "print('ok' if $ratio <= 1.05 else 'OVER GOAL')")
echo "shelf: $discs images of $files files: cdindex-add ${add}s, batch check ${check}s, ratio $ratio (goal <= 1.05: $verdict); processor time ratio $cpu_ratio; peak rss add ${add_rss}KiB check ${check_rss}KiB; runs add ${add_times[*]} (cpu ${add_cpu[*]}) check ${check_times[*]} (cpu ${check_cpu[*]})"
