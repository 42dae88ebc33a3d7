#!/usr/bin/env bash
# The batch check's memory over a disc image of many entries in one
# directory, against the memory of the child process that reads the image:
# an ISO 9660 image of ENTRIES files in its root (default 4,000,000), written
# directly (no authoring tool makes one this wide in reasonable time), then
# one check of a new disc on a drive mapped to it. The peak resident memory
# (VmHWM) of the check and of its reader child are sampled from /proc while
# it runs; /usr/bin/time's figure is the larger of the two. The goal: the
# check within about the child's bound (256 MiB for the tree).
#   bench/image_check_memory.sh BUILD_DIR [OUT_DIR] [ENTRIES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/bench/out}
entries=${3:-4000000}
mkdir -p "$out"
image=$out/wide-$entries.iso

if [ ! -f "$image" ]; then
  python3 - "$image" "$entries" <<'PY'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
SECTOR = 2048
def both16(v): return struct.pack("<H", v) + struct.pack(">H", v)
def both32(v): return struct.pack("<I", v) + struct.pack(">I", v)
DATE = bytes([120, 6, 15, 12, 30, 0, 0])  # 2020-06-15 12:30:00 UTC
def record(name, extent, size, directory):
    length = 33 + len(name)
    length += length % 2
    r = bytearray(length)
    r[0] = length
    r[2:10] = both32(extent)
    r[10:18] = both32(size)
    r[18:25] = DATE
    r[25] = 2 if directory else 0
    r[28:32] = both16(1)
    r[32] = len(name)
    r[33:33 + len(name)] = name
    return bytes(r)
ROOT = 20
# The root's records, sector by sector (a record never crosses a sector).
sectors, current = [], bytearray()
def add(r):
    global current
    if len(current) + len(r) > SECTOR:
        sectors.append(bytes(current) + bytes(SECTOR - len(current)))
        current = bytearray()
    current += r
add(record(b"\0", ROOT, 0, True))
add(record(b"\1", ROOT, 0, True))
for i in range(count):
    add(record(b"F%07d.TXT;1" % i, 0, i % 100000, False))
sectors.append(bytes(current) + bytes(SECTOR - len(current)))
root_length = len(sectors) * SECTOR
# The "." records point at the root's real length.
first = bytearray(sectors[0])
first[10:18] = both32(root_length)
sectors[0] = bytes(first)
total = ROOT + len(sectors)
pvd = bytearray(SECTOR)
pvd[0] = 1; pvd[1:6] = b"CD001"; pvd[6] = 1
pvd[8:40] = b"LINUX".ljust(32)
pvd[40:72] = b"WIDE".ljust(32)
pvd[80:88] = both32(total)
pvd[120:124] = both16(1); pvd[124:128] = both16(1); pvd[128:132] = both16(SECTOR)
pvd[132:140] = both32(10); pvd[140:144] = struct.pack("<I", 18); pvd[148:152] = struct.pack(">I", 19)
pvd[156:190] = record(b"\0", ROOT, root_length, True)
pvd[881] = 1
end = bytearray(SECTOR); end[0] = 255; end[1:6] = b"CD001"; end[6] = 1
table_l = bytearray(SECTOR); table_l[0] = 1; table_l[2:6] = struct.pack("<I", ROOT); table_l[6] = 1
table_m = bytearray(SECTOR); table_m[0] = 1; table_m[2:6] = struct.pack(">I", ROOT); table_m[7] = 1
with open(path, "wb") as f:
    f.write(bytes(16 * SECTOR) + pvd + end + table_l + table_m)
    f.write(bytes((ROOT - 20) * SECTOR))
    for s in sectors:
        f.write(s)
PY
fi

work=$out/wide-work
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && "$build/cdindex-setup" --switch-command "x %DRIVE% %DISKNUM%" --drive E > /dev/null)

# Samples VmHWM of the check and of every process below it until it ends.
(cd "$work" && CDINDEX_DRIVE_E=$image /usr/bin/time -f '%e %M' -o "$out/wide-time.txt" \
  "$build/cdindex" /C < /dev/null > "$out/wide-check.log" 2>&1) &
runner=$!
check_peak=0 child_peak=0
hwm() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || true; }
while kill -0 "$runner" 2> /dev/null; do
  for pid in $(pgrep -f "^$build/cdindex /C" || true); do
    kib=$(hwm "$pid")
    [ -n "$kib" ] || continue
    parent=$(awk '/^PPid/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    if [ -n "$(pgrep -f "^$build/cdindex /C" | grep -x "$parent" || true)" ]; then
      [ "$kib" -gt "$child_peak" ] && child_peak=$kib
    else
      [ "$kib" -gt "$check_peak" ] && check_peak=$kib
    fi
  done
  sleep 0.05
done
wait "$runner" || true
read -r secs maxrss < "$out/wide-time.txt"
records=$("$build/dbfdump" --csv "$work/DISKINFO/CD000000.DBF" | tail -n +2 | wc -l)
echo "entries=$entries records=$records seconds=$secs check_peak=$((check_peak / 1024))MiB" \
  "child_peak=$((child_peak / 1024))MiB time_maxrss=$((maxrss / 1024))MiB"
