#!/usr/bin/env bash
# Remakes the seed corpus under fuzz/corpus/ that scripts/fuzz.sh starts
# from: tables the program itself writes (control tables with a memo file,
# a small and a larger file list with its index), small disc images of each
# kind the authoring tools make, and terminal input. Run it after a change
# of the file formats; commit what it writes.
#   scripts/make_fuzz_seeds.sh [BUILD_DIR]   (default: build, with cdindex
#   and cdindex-setup built; xorriso and genisoimage from the test packages)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
corpus=$root/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two discs: three files, and three hundred (an index of several pages).
mkdir -p "$work/small/SUB" "$work/large/DIR"
echo hello > "$work/small/README.TXT"
echo x > "$work/small/SUB/A.TXT"
echo y > "$work/small/SUB/LONGER NAME.DOC"
for i in $(seq 1 300); do
  echo "$i" > "$work/large/DIR/F$(printf %04d "$i")_$((i * 7919 % 1000)).TXT"
done
(
  cd "$work"
  "$build/cdindex-setup" --drive D --drive E --switch-command "true %DRIVE% %DISKNUM%" > /dev/null
  CDINDEX_DRIVE_D=$work/small CDINDEX_DRIVE_E=$work/large TERM=dumb \
    "$build/cdindex" /C < /dev/null > /dev/null
)

rm -rf "$corpus"
mkdir -p "$corpus/table_open_fuzz" "$corpus/index_walk_fuzz" "$corpus/image_read_fuzz" \
  "$corpus/key_decode_fuzz"
# A table seed: a 4-byte little-endian table length, the table, its companion.
python3 - "$work" "$corpus" <<'PY'
import os, struct, sys
work, corpus = sys.argv[1], sys.argv[2]
def read(path):
    full = os.path.join(work, path)
    return open(full, "rb").read() if os.path.exists(full) else b""
def seed(target, name, table, companion):
    with open(os.path.join(corpus, target, name), "wb") as out:
        out.write(struct.pack("<I", len(table)) + table + companion)
for stem in ("CTL/_CDNDX", "CTL/_GSET", "CTL/_MDC", "DISKINFO/CD000000"):
    seed("table_open_fuzz", stem.split("/")[1].lower(), read(stem + ".DBF"), read(stem + ".FPT"))
for stem in ("DISKINFO/CD000000", "DISKINFO/CD000001"):
    seed("index_walk_fuzz", stem.split("/")[1].lower(), read(stem + ".DBF"), read(stem + ".CDX"))
# Terminal input: keys, cursor-block sequences in their variants, UTF-8.
keys = {
    "plain": b"abc 123\r\n\x7f\x08\t",
    "cursor": b"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOH\x1b[1;5C\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
    "rxvt": b"\x1b[7~\x1b[8~\x1b[11~\x1b[24~\x1b[[A\x1b[[E",
    "utf8": "é ü ß ░ ╬ €".encode(),
    "escape": b"\x1b\x1b\x1bx\x1b[\x1b[999999999999999;5~",
}
# The first byte: the Esc wait runs out after every third byte.
for name, data in keys.items():
    open(os.path.join(corpus, "key_decode_fuzz", name), "wb").write(b"\x03" + data)
PY

# Images, without their first 32 KiB (the target puts zeros there).
tree=$work/small
make_seed() {  # name, command with %I for the image
  local image=$work/$1.iso
  eval "${2//%I/$image}" > /dev/null 2>&1
  tail -c +32769 "$image" > "$corpus/image_read_fuzz/$1"
}
make_seed rockridge-joliet "xorriso -as mkisofs -R -J -no-pad -o %I '$tree'"
make_seed level1 "genisoimage -no-pad -o %I '$tree'"
make_seed udf "genisoimage -no-pad -udf -o %I '$tree'"
# Empty UDF images of a megabyte: 512- and 4096-byte blocks, and the virtual
# allocation table of write-once media in both of its forms (mkudffs).
for kind in "hd 2.01 512" "hd 2.01 4096" "bdr 2.50 2048" "cdr 1.50 2048"; do
  set -- $kind
  image=$work/udf-$1-$2-$3.img
  truncate -s 1M "$image"
  mkudffs --media-type="$1" --udfrev="$2" --blocksize="$3" "$image" > /dev/null 2>&1
  tail -c +32769 "$image" > "$corpus/image_read_fuzz/mkudffs-$1-$2-$3"
done
du -sh "$corpus"
