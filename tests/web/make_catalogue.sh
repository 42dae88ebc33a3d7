#!/bin/bash
# Makes a small catalogue for the browser view's tests and screenshots:
# four disc trees indexed by the batch check (cdindex /C) in WORK, among
# them a file whose name is markup, one with a control character and one
# whose path is cut at its field's width; the fourth disc's names are
# whole names the suite's columns cut or cannot hold (CJK, Cyrillic, Greek,
# combining marks, 70 and 200 characters, dot-files), with a sparse file of
# 5 GiB and folders that hold nothing but folders.
#
#   make_catalogue.sh BUILD_DIR ROOT     (the catalogue in ROOT/work)
set -euo pipefail
build=$1
root=$2
mkdir -p "$root/work"

file() {  # file PATH SIZE
  mkdir -p "$(dirname "$1")"
  truncate -s "$2" "$1"
  touch -d "2003-06-14 12:00:00" "$1"
}

d="$root/disc1"
for n in 1 2 3 4 5 6; do file "$d/PHOTOS/2003/HOLIDAY/IMG_000$n.JPG" $((n * 524288)); done
for n in 1 2 3; do file "$d/PHOTOS/2004/IMG_100$n.JPG" $((n * 400000)); done
file "$d/DOCS/REPORT.DOC" 48128
file "$d/DOCS/HOLIDAY.TXT" 1200
file "$d/README.TXT" 2048
file "$d/<img src=x onerror=alert(1)>.htm" 99
file "$d/SPECIAL/"$'a\x01b.txt' 12
file "$d/SPECIAL/Café.doc" 11
file "$d/SPECIAL/BIG.ISO" 123456789
d="$root/disc2"
for n in 1 2 3 4; do file "$d/MUSIC/ALBUM$n/TRACK0$n.MP3" $((n * 3000000)); done
file "$d/SETUP.EXE" 700000
file "$d/README.TXT" 2048
file "$d/DOCS/REPORT.DOC" 48128
d="$root/disc3"
file "$d/WIN98/SETUP.EXE" 700000
file "$d/WIN98/DRIVERS/VGA.DRV" 30000
file "$d/WIN98/X" 1  # stored as "X.": a name too short for a trigram
# A path longer than its field (45 characters): the batch check cuts it
# to "\WIN98\DEEPER\FOLDERS\NESTED\FAR\DOWN\BELOW\T", and a name of 12
# characters fills its field too.
file "$d/WIN98/DEEPER/FOLDERS/NESTED/FAR/DOWN/BELOW/THE/DEEPFILE.TXT" 5000
file "$d/README.TXT" 4096
d="$root/disc4"
when="2019-07-14 15:30:12"
whole() {  # whole PATH SIZE: modified at $when, UTC
  mkdir -p "$(dirname "$1")"
  truncate -s "$2" "$1"
  TZ=UTC touch -d "$when" "$1"
}
long70=$(printf 'Seventy_%.0s' 1 2 3 4 5 6 7 8)  # 64 characters
long200=$(printf 'Two_hundred_characters_%.0s' 1 2 3 4 5 6 7 8)  # 184 characters
whole "$d/日本語/東京の写真.jpg" 300000
whole "$d/Русский/Привет мир.txt" 1234
whole "$d/Ελληνικά/Καλημέρα.txt" 100
whole "$d/Combining/"$'e\xcc\x81te\xcc\x81.txt' 50  # e and a combining acute
whole "$d/Names/${long70}ab.txt" 70  # 70 characters
whole "$d/Names/${long200}0123456789ab.txt" 200  # 200 characters
whole "$d/.config/settings.ini" 10
whole "$d/.hidden" 5
whole "$d/A folder name of some length/Another folder name, longer still/Inside.txt" 64
whole "$d/Video/huge.mkv" 5G  # sparse: 5 GiB that take no room
mkdir -p "$d/Only/Folders/Here/Empty"
for dir in "$root"/disc*; do find "$dir" -type d -exec touch -d "2003-06-14 12:00:00" {} +; done

ln -sfn "$root/disc1" "$root/changer"
printf '#!/bin/sh\nln -sfn %s/disc$2 %s/changer\n' "$root" "$root" >"$root/switch.sh"
cd "$root/work"
export TZ=UTC CDINDEX_DRIVE_E="$root/changer" CDINDEX_DRIVE_F="$root/disc3" \
  CDINDEX_DRIVE_G="$root/disc4"
"$build/cdindex-setup" --switch-command "sh $root/switch.sh %DRIVE% %DISKNUM%" \
  --drive E:1 --drive E:2 --drive F --drive G >/dev/null </dev/null
"$build/cdindex" /C >/dev/null </dev/null

# The batch check writes DOS names ("_img src=x o"); a file list written by
# another program may hold anything. Give that record markup for a path and
# a name, the way such a program could.
python3 - DISKINFO/CD000000.DBF <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
header, record = struct.unpack("<HH", data[8:12])
fields, at, offset = {}, 32, 1
while data[at] != 0x0D:
    name = data[at:at + 11].rstrip(b"\0").decode()
    fields[name] = (offset, data[at + 16])
    offset += data[at + 16]
    at += 32
count = struct.unpack("<I", data[4:8])[0]
for r in range(count):
    start = header + r * record
    name_at, name_len = fields["FILENAME"]
    if data[start + name_at:start + name_at + name_len].startswith(b"_img src=x o"):
        data[start + name_at:start + name_at + name_len] = b"<i>x</i>.htm".ljust(name_len)
        path_at, path_len = fields["PATH"]
        data[start + path_at:start + path_at + path_len] = \
            b"\\<img src=x onerror=alert(1)>\\".ljust(path_len)
open(path, "wb").write(data)
PY

# The third disc's list as a list written before the whole names: the
# suite's four fields alone (version 0x03, no memo file, no folders table).
python3 - DISKINFO/CD000002.DBF <<'PY'
import struct, sys
path = sys.argv[1]
data = open(path, "rb").read()
count, header, record = struct.unpack("<IHH", data[4:12])
fields, at, offset = [], 32, 1
while data[at] != 0x0D:
    fields.append((data[at:at + 32], offset, data[at + 16]))
    offset += data[at + 16]
    at += 32
kept = fields[:4]
length = 1 + sum(f[2] for f in kept)
out = bytearray(data[:32])
out[0] = 0x03
out[8:12] = struct.pack("<HH", 32 + 32 * len(kept) + 1, length)
for descriptor, _, _ in kept:
    out += descriptor
out.append(0x0D)
for r in range(count):
    start = header + r * record
    out += data[start:start + 1]
    for _, field_at, size in kept:
        out += data[start + field_at:start + field_at + size]
out.append(0x1A)
open(path, "wb").write(out)
PY
rm -f DISKINFO/CD000002.FPT DISKINFO/_FOLDERS/CD000002.*

# The owner's note on the second disc, with markup that must stay text.
"$build/cdindex-setup" --note CD000001 "Shelf 3, <b>blue</b> sleeve" >/dev/null </dev/null
