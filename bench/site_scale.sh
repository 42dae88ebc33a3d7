#!/usr/bin/env bash
# The site at the search benchmark's scale: the catalogue of
# bench/search_index.sh (2,000 discs of 5,000 files, 10,000,000 records with
# their folders) published into a PostgreSQL server of its own (started in
# a temporary directory, Unix socket only, fsync off; under root as the
# postgres user). Figures:
#  - the first publish's time, and the database's size against the
#    catalogue's (its lists, folders tables and search index);
#  - one new disc's publish, and a publish with nothing changed;
#  - each kind of query through cdindex-find --db against the same query of
#    the directory through its search index: median of three alternated
#    runs, and the ratio;
#  - when cdindex-web takes --db: 50 clients typing on it for 10 s
#    (bench/web/web_load.sh), its 99th percentile.
#   bench/site_scale.sh BUILD_DIR [CATALOGUE_DIR]
# BUILD_DIR must hold cdindex-find and cdindex-publish (and cdindex-web and
# bench/web_load_client for the load); CATALOGUE_DIR is made by
# bench/search_index.sh and only read: the publish works on a copy.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
catalogue=$(cd "${2:-$root/bench/out/whole-2000-5000}" && pwd)
if [ ! -f "$catalogue/.done" ]; then
  echo "no catalogue in $catalogue: run bench/search_index.sh first"
  exit 1
fi
. "$(dirname "$0")/postgres_server.sh" site-scale
db="host=$dir dbname=postgres user=cdindex"
psql() { "${as[@]}" "$bin/psql" -h "$dir" -U cdindex -d postgres -X -q -A -t "$@"; }

# A copy of its own: files of their own (a link to another's list would
# change with what others do to it, its change time too) for the search
# index and the new disc.
work=$dir/work
mkdir -p "$work"
cp -r "$catalogue/DISKINFO" "$work/DISKINFO"
touch "$work/.done" "$work/.indexed"  # made: web_load.sh takes it as it is
(cd "$work" && "$build/cdindex-find" --update-index >/dev/null)
cat "$work"/DISKINFO/*.DBF "$work"/DISKINFO/*.FPT >/dev/null  # warm the cache

seconds() {  # runs a command in the work directory, prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  (cd "$work" && "$@" >/dev/null 2>"$dir/last-err.txt") || { cat "$dir/last-err.txt" >&2; return 1; }
  end=$(date +%s%N)
  python3 -c "print(round(($end - $start) / 1e9, 3))"
}

first=$(seconds "$build/cdindex-publish" --db "$db" --site bench)
psql -c "ANALYZE" >/dev/null
records=$(psql -c "SELECT count(*) FROM cdindex.files")
size=$(psql -c "SELECT pg_database_size(current_database())")
local_size=$(du -sb "$work/DISKINFO" | cut -f1)
python3 - "$first" "$records" "$size" "$local_size" <<'PY'
import sys
first, records, size, local = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print(f"first publish: {first:.1f} s for {records} file records ({records / first:,.0f} a second)")
print(f"database {size / 2**20:.0f} MiB against the catalogue's {local / 2**20:.0f} MiB "
      f"(lists, folders tables, search index): {size / local:.2f} times")
PY
echo "publish with nothing changed: $(seconds "$build/cdindex-publish" --db "$db" --site bench) s"
for ext in DBF FPT CDX; do cp "$work/DISKINFO/CD000000.$ext" "$work/DISKINFO/CD900000.$ext"; done
for ext in DBF FPT; do
  cp "$work/DISKINFO/_FOLDERS/CD000000.$ext" "$work/DISKINFO/_FOLDERS/CD900000.$ext"
done
echo "one new disc (a copy of the first): $(seconds "$build/cdindex-publish" --db "$db" --site bench) s" \
  "(goal: well under a second)"
(cd "$work" && "$build/cdindex-find" --update-index >/dev/null)

cd "$work"
python3 - "$build/cdindex-find" "$db" <<'PY'
import statistics, subprocess, sys, time
tool, db = sys.argv[1], sys.argv[2]

def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

queries = [
    ("name", ["IMG_20190714_153457.jpg"]),
    ("name, missing", ["no such name.txt"]),
    ("prefix", ["2010-10-07 Invoice*"]),
    ("substring, common", ["--contains", "summer"]),
    ("substring, rare", ["--contains", "img_2019071"]),
    ("miss", ["--contains", "qxzvw"]),
    ("not Latin", ["--contains", "坂本"]),
    ("glob", ["--glob", "0? - *beach*.mp3"]),
    ("regex", ["--regex", "^1[0-6] - .*night"]),
    ("path", ["--path", "--glob", "*/Music/*/*beach*"]),
    ("folders", ["--type", "d", "--contains", "summer"]),
]
ratios = []
for label, query in queries:
    here, site = [timed([tool, *query])], [timed([tool, "--db", db, *query])]
    for _ in range(2):
        here.append(timed([tool, *query]))
        site.append(timed([tool, "--db", db, *query]))
    count = lambda extra: subprocess.run([tool, *extra, "--count", *query], capture_output=True,
                                         text=True).stdout.strip()
    a, b = statistics.median(here), statistics.median(site)
    ratios.append(b / a)
    print(f"{label:18} {' '.join(query):34} local {a * 1000:8.1f} ms  site {b * 1000:8.1f} ms  "
          f"ratio {b / a:6.2f}  hits {count([])} / {count(['--db', db])}")
print(f"site / local: median {statistics.median(ratios):.2f}, worst {max(ratios):.2f}")
PY

if "$build/cdindex-web" --help 2>/dev/null | grep -q -- '--db'; then
  WEB_BENCH_DB="$db" bash "$root/bench/web/web_load.sh" "$build" "$dir/web" "$work" |
    sed 's/^/cdindex-web --db: /'
else
  echo "cdindex-web --db: not built: no load measured"
fi
