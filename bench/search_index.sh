#!/usr/bin/env bash
# The search index (DISKINFO/_SEARCH) against plocate over the same whole
# paths: 2,000 discs of 5,000 files (10,000,000 records, with their folders)
# by default, named as today's discs name them (search_bench_catalogue). Figures, each
# pair in the same run on a warm cache:
#  - full build: cdindex-find --update-index from nothing against
#    plocate-build -p on the plain list of the same paths;
#  - size of the index against plocate's database;
#  - queries (substrings of several selectivities, a miss, an extension, a
#    glob, a regular expression): median wall time of five alternated runs
#    (21 for a query under 50 ms) of cdindex-find against plocate -b -i,
#    output to /dev/null, and the peak memory of cdindex-find;
#  - adding one disc of 5,000 files to the built index (ten discs in turn,
#    merges included).
# Goals: median query time <= plocate's, no query > 1.5x plocate's, size <=
# 1.5x, build <= 2x, adding a disc < 100 ms, a query's peak memory < 64 MiB.
#   bench/search_index.sh BUILD_DIR [OUT_DIR]
# BUILD_DIR must hold cdindex-find and bench/search_bench_catalogue.
# SEARCH_BENCH_DISCS and SEARCH_BENCH_FILES change the size.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/bench/out}
discs=${SEARCH_BENCH_DISCS:-2000}
files=${SEARCH_BENCH_FILES:-5000}
work=$out/whole-$discs-$files
mkdir -p "$out"
if ! command -v plocate-build > /dev/null; then
  echo "search index benchmark skipped: plocate is not installed (scripts/install-deps.sh bench)"
  exit 0
fi

if [ ! -f "$work/.done" ]; then
  rm -rf "$work" && mkdir -p "$work"
  start=$(date +%s.%N)
  (cd "$work" && "$build/bench/search_bench_catalogue" "$discs" "$files" names.txt)
  echo "catalogue of $discs x $files records written in" \
    "$(python3 -c "print(round($(date +%s.%N) - $start, 1))") s"
  touch "$work/.done"
fi
cat "$work"/DISKINFO/*.DBF "$work/names.txt" > /dev/null  # warm the cache

cd "$work"
python3 - "$build/cdindex-find" <<'PY'
import os, shutil, statistics, subprocess, sys, time
tool = sys.argv[1]

def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

def peak(command):
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "peak.txt", *command],
                   stdout=subprocess.DEVNULL)
    return int(open("peak.txt").read().split()[-1]) / 1024

def verdict(ok):
    return "ok" if ok else "OVER GOAL"

# Full builds, alternated, best of two each (SEARCH_BENCH_BUILDS=0 keeps
# what the last run built, for the query figures alone).
builds, plocates = [], []
rounds = 0 if os.environ.get("SEARCH_BENCH_BUILDS") == "0" and os.path.exists("plocate.db") else 2
for _ in range(rounds):
    shutil.rmtree("DISKINFO/_SEARCH", ignore_errors=True)
    builds.append(timed([tool, "--update-index"]))
    # -l no: the paths are not on this machine, and plocate would hide them.
    plocates.append(timed(["plocate-build", "-l", "no", "-p", "names.txt", "plocate.db"]))
build = min(builds) if builds else float("nan")
plocate_build = min(plocates) if plocates else float("nan")
if builds:
    print(f"build: index {build:.2f} s, plocate-build {plocate_build:.2f} s, "
          f"ratio {build / plocate_build:.2f} (goal <= 2: {verdict(build <= 2 * plocate_build)})")
else:
    print("build: not timed (SEARCH_BENCH_BUILDS=0)")
size = sum(os.path.getsize(os.path.join("DISKINFO/_SEARCH", f)) for f in os.listdir("DISKINFO/_SEARCH"))
plocate_size = os.path.getsize("plocate.db")
print(f"size: index {size / 2**20:.1f} MiB, plocate {plocate_size / 2**20:.1f} MiB, "
      f"ratio {size / plocate_size:.2f} (goal <= 1.5: {verdict(size <= 1.5 * plocate_size)}); "
      f"{size / max(1, sum(1 for _ in open('names.txt', 'rb'))):.1f} bytes a record")

queries = [
    ("substring, common", ["--contains", "summer"], ["summer"]),
    ("substring, middling", ["--contains", "invoice"], ["invoice"]),
    ("substring, rare", ["--contains", "img_2019071"], ["img_2019071"]),
    ("miss", ["--contains", "qxzvw"], ["qxzvw"]),
    ("extension", ["--contains", ".flac"], [".flac"]),
    ("not Latin", ["--contains", "坂本"], ["坂本"]),
    ("glob", ["--glob", "0? - *beach*.mp3"], ["0? - *beach*.mp3"]),
    ("regex", ["--regex", "^1[0-6] - .*night"], ["--regex", "^1[0-6] - .*night"]),
]
ratios = []
worst_peak = 0
for label, ours, theirs in queries:
    mine = [tool, *ours]
    plocate = ["plocate", "-d", "plocate.db", "-b", "-i", *theirs]
    # Five alternated runs; a query of a few milliseconds, whose time the
    # machine's noise moves most, gets 21.
    a, b = [timed(mine)], [timed(plocate)]
    for _ in range(20 if max(a[0], b[0]) < 0.05 else 4):
        a.append(timed(mine))
        b.append(timed(plocate))
    hits = subprocess.run([tool, "--count", *ours], capture_output=True, text=True).stdout.strip()
    theirs_hits = subprocess.run([*plocate[:1], "-c", *plocate[1:]], capture_output=True,
                                 text=True).stdout.strip()
    memory = peak(mine)
    worst_peak = max(worst_peak, memory)
    ratio = statistics.median(a) / statistics.median(b)
    ratios.append(ratio)
    print(f"{label:20} {' '.join(ours):28} index {statistics.median(a) * 1000:8.1f} ms "
          f"plocate {statistics.median(b) * 1000:8.1f} ms ratio {ratio:5.2f} "
          f"hits {hits} / {theirs_hits}  peak {memory:.1f} MiB")
print(f"queries: median ratio {statistics.median(ratios):.2f} (goal <= 1: "
      f"{verdict(statistics.median(ratios) <= 1)}), worst {max(ratios):.2f} (goal <= 1.5: "
      f"{verdict(max(ratios) <= 1.5)}), peak memory {worst_peak:.1f} MiB (goal < 64: "
      f"{verdict(worst_peak < 64)})")

# One disc at a time: a copy of an existing list under a new name.
adds = []
for n in range(10):
    name = f"DISKINFO/CD9{n:05d}.DBF"
    shutil.copyfile("DISKINFO/CD000000.DBF", name)
    adds.append(timed([tool, "--update-index"]))
for n in range(10):
    os.remove(f"DISKINFO/CD9{n:05d}.DBF")
timed([tool, "--update-index"])
print("adding one disc of the catalogue's size: " + ", ".join(f"{t * 1000:.0f}" for t in adds) +
      f" ms; median {statistics.median(adds) * 1000:.0f} ms, worst {max(adds) * 1000:.0f} ms "
      f"(goal < 100 ms: {verdict(statistics.median(adds) < 0.1)})")
PY
