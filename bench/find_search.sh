#!/usr/bin/env bash
# cdindex-find over a catalogue of 200 discs of 5,000 files (1,000,000
# records), on a warm cache: a prefix search through the FILENAME indexes
# against the same search reading every table (--no-index), a search that
# finds nothing, and the peak memory of each. Best of five runs.
#   bench/find_search.sh BUILD_DIR [OUT_DIR]
# BUILD_DIR must hold cdindex-find and bench/find_bench_catalogue.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/bench/out}
discs=${FIND_BENCH_DISCS:-200}
files=${FIND_BENCH_FILES:-5000}
work=$out/find-$discs-$files
mkdir -p "$out"

if [ ! -f "$work/.done" ]; then
  rm -rf "$work" && mkdir -p "$work"
  start=$(date +%s.%N)
  (cd "$work" && "$build/bench/find_bench_catalogue" "$discs" "$files")
  echo "catalogue of $discs x $files records written in" \
    "$(python3 -c "print(round($(date +%s.%N) - $start, 1))") s"
  touch "$work/.done"
fi
cat "$work"/DISKINFO/* > /dev/null  # warm the cache

cd "$work"
python3 - "$build/cdindex-find" <<'PY'
import os, subprocess, sys, time
tool = sys.argv[1]

def best(*arguments):
    """Best wall time of five runs, the peak memory (MiB), the hits."""
    times = []
    for _ in range(5):
        start = time.perf_counter()
        child = subprocess.Popen([tool, *arguments], stdout=subprocess.PIPE)
        out = child.stdout.read()
        code = child.wait()
        times.append(time.perf_counter() - start)
        if code not in (0, 1):
            sys.exit(f"cdindex-find {' '.join(arguments)} failed with status {code}")
    # Memory from a small parent: a child of this Python would count the
    # pages it shared with it before exec.
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "find-memory.txt", tool, *arguments],
                   stdout=subprocess.DEVNULL)
    with open("find-memory.txt") as f:
        peak = int(f.read().split()[-1]) / 1024
    return min(times), peak, out.count(b"\n")

def ok(good):
    return "ok" if good else "OVER GOAL"

indexed, peak1, hits = best("SETUP*")
scanned, peak2, scan_hits = best("--no-index", "SETUP*")
nohit, peak3, _ = best("QQQQQQQQ.ZZZ")
ratio = indexed / scanned
print(f"cdindex-find 'SETUP*': indexed {indexed:.3f} s ({hits} hits), full scan "
      f"{scanned:.3f} s ({scan_hits} hits): 1/{1 / ratio:.0f} (goal <= 1/20: {ok(ratio <= 1 / 20)})"
      + ("" if hits == scan_hits else " HITS DIFFER"))
print(f"cdindex-find with no hit: {nohit:.3f} s (goal < 0.1 s: {ok(nohit < 0.1)})")
peak = max(peak1, peak2, peak3)
print(f"cdindex-find peak memory: {peak:.1f} MiB (goal < 32 MiB: {ok(peak < 32)})")
PY
