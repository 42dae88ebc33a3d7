#!/usr/bin/env bash
# The size of a new disc's file list against the list as it was before it
# kept whole entries, on a tree of realistic names (photos, music, source
# code, documents: scripts/make_named_tree.py). Today's list is the file
# list's .DBF, .FPT and .CDX and the folders table's .DBF and .FPT; the list
# before was the same records' suite fields alone (a 74-byte record) with
# the same FILENAME index. Also what the memo files would take with smaller
# memo blocks than the table engine's 64 bytes. The goal: at most 2 times.
#   bench/list_size.sh BUILD_DIR [OUT_DIR] [FILES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/bench/out}
files=${3:-200000}
mkdir -p "$out"

tree=$out/named-$files
if [ ! -d "$tree" ]; then python3 "$root/scripts/make_named_tree.py" "$tree" "$files"; fi
work=$out/list-size-$files
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && "$build/cdindex-setup" --switch-command "x %DRIVE% %DISKNUM%" --drive E > /dev/null)
(cd "$work" && CDINDEX_DRIVE_E=$tree "$build/cdindex" /C > /dev/null)

python3 - "$work/DISKINFO" <<'EOF'
import os, struct, sys
d = sys.argv[1]
size = lambda p: os.path.getsize(os.path.join(d, p)) if os.path.exists(os.path.join(d, p)) else 0
dbf, fpt, cdx = size("CD000000.DBF"), size("CD000000.FPT"), size("CD000000.CDX")
fdbf, ffpt = size("_FOLDERS/CD000000.DBF"), size("_FOLDERS/CD000000.FPT")
with open(os.path.join(d, "CD000000.DBF"), "rb") as f:
    records = struct.unpack("<I", f.read(8)[4:8])[0]
with open(os.path.join(d, "_FOLDERS/CD000000.DBF"), "rb") as f:
    folders = struct.unpack("<I", f.read(8)[4:8])[0]

def memo_lengths(path):
    """The lengths of the memo values, written one after another."""
    with open(path, "rb") as f:
        data = f.read()
    block = struct.unpack(">H", data[6:8])[0]
    at, end, lengths = (512 + block - 1) // block * block, len(data), []
    while at + 8 <= end:
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        lengths.append(length)
        at += (8 + length + block - 1) // block * block
    return lengths

def fpt_size(lengths, block):
    first = (512 + block - 1) // block * block
    return first + sum((8 + n + block - 1) // block * block for n in lengths)

names = memo_lengths(os.path.join(d, "CD000000.FPT"))
folder_names = memo_lengths(os.path.join(d, "_FOLDERS/CD000000.FPT"))
before = 32 + 32 * 4 + 1 + 74 * records + 1 + cdx
today = dbf + fpt + cdx + fdbf + ffpt
print("records=%d folders=%d names in the memo file=%d (%.0f%%)" %
      (records, folders, len(names), 100.0 * len(names) / max(records, 1)))
print("list: dbf=%d fpt=%d cdx=%d folders: dbf=%d fpt=%d total=%d bytes (%.1f per file)" %
      (dbf, fpt, cdx, fdbf, ffpt, today, today / max(records, 1)))
print("before: %d bytes (%.1f per file); ratio=%.2f (goal 2)" %
      (before, before / max(records, 1), today / before))
for block in (32, 16, 8):
    smaller = dbf + cdx + fdbf + fpt_size(names, block) + fpt_size(folder_names, block)
    print("with memo blocks of %d bytes: total=%d ratio=%.2f" % (block, smaller, smaller / before))
EOF
