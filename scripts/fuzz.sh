#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60)
# with a seed corpus made from the xBase fixtures. Builds into build-fuzz
# with clang++. Findings go to build-fuzz/artifacts; the grown corpus stays
# in build-fuzz/corpus for the next run. Not part of `make test`.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
fixtures=${CDINDEX_FIXTURES:-$root/../shared/fixtures/xbase}
jobs=${FUZZ_JOBS:-2}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DFUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$jobs" --target table_open_fuzz index_walk_fuzz image_read_fuzz

# Seeds: a 4-byte little-endian table length, the table, the companion file.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/table_open_fuzz" "$seeds/index_walk_fuzz" "$build/artifacts"
python3 - "$fixtures" "$seeds" <<'PY'
import os, struct, sys
fixtures, seeds = sys.argv[1], sys.argv[2]
# A clone without the fixtures beside it fuzzes from the targets' own seeds.
names = {n.lower(): n for n in os.listdir(fixtures)} if os.path.isdir(fixtures) else {}
if not names:
    print(f"fuzz: no xBase fixtures in {fixtures}: table seeds left out", file=sys.stderr)
def read(name):
    real = names.get(name.lower())
    return open(os.path.join(fixtures, real), "rb").read() if real else None
for lower in sorted(names):
    stem, ext = os.path.splitext(lower)
    if ext != ".dbf":
        continue
    table = read(lower)
    for target, ext2 in (("table_open_fuzz", ".fpt"), ("index_walk_fuzz", ".cdx")):
        companion = read(stem + ext2) or b""
        if target == "index_walk_fuzz" and not companion:
            continue
        with open(os.path.join(seeds, target, stem), "wb") as out:
            out.write(struct.pack("<I", len(table)) + table + companion)
PY

# Seeds for the image reader: small images of each kind the authoring
# tools make, without their first 32 KiB (the target puts zeros there).
mkdir -p "$seeds/image_read_fuzz"
tree=$seeds/image-tree
mkdir -p "$tree/sub/deeper"
echo readme > "$tree/README.TXT"
echo x > "$tree/sub/a.txt"
: > "$tree/sub/deeper/empty"
ln -sf ../README.TXT "$tree/sub/link"
make_seed() {  # name, command with %I for the image
  local image=$seeds/$1.iso
  if eval "${2//%I/$image}" > /dev/null 2>&1; then
    tail -c +32769 "$image" > "$seeds/image_read_fuzz/$1"
  fi
  rm -f "$image"
}
if command -v xorriso > /dev/null; then
  make_seed rockridge-joliet "xorriso -as mkisofs -R -J -no-pad -o %I '$tree'"
fi
if command -v genisoimage > /dev/null; then
  make_seed level1 "genisoimage -no-pad -o %I '$tree'"
  make_seed joliet "genisoimage -no-pad -J -o %I '$tree'"
  make_seed udf "genisoimage -no-pad -udf -o %I '$tree'"
fi
rm -rf "$tree"
# Empty UDF images of a megabyte: 512-byte blocks, and the virtual
# allocation table of write-once media in both of its forms.
if command -v mkudffs > /dev/null; then
  for kind in "hd 2.01 512" "bdr 2.50 2048" "cdr 1.50 2048"; do
    set -- $kind
    image=$seeds/udf-$1-$2-$3.img
    rm -f "$image" && truncate -s 1M "$image"
    if mkudffs --media-type="$1" --udfrev="$2" --blocksize="$3" "$image" > /dev/null 2>&1; then
      tail -c +32769 "$image" > "$seeds/image_read_fuzz/mkudffs-$1-$2-$3"
    fi
    rm -f "$image"
  done
fi

status=0
for target in ${FUZZ_TARGETS:-table_open_fuzz index_walk_fuzz image_read_fuzz}; do
  max_len=65536
  [ "$target" = image_read_fuzz ] && max_len=1048576
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  if ! (cd "$build" && "./fuzz/$target" "$corpus" "$seeds/$target" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1); then
    echo "== $target found a fault; see $build/artifacts" >&2
    status=1
  fi
done
exit $status
