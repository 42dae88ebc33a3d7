#!/usr/bin/env bash
# cdindex-find over a site (--db) against the same search of the directory,
# for each kind of query, on a generated catalogue of many discs published
# into a PostgreSQL server of its own (started in a temporary directory,
# Unix socket only, fsync off; under root as the postgres user). Prints the
# best of five runs of each, the hits, and the server's plan for one.
#   bench/site_find.sh BUILD_DIR [DISCS] [FILES_PER_DISC]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
discs=${2:-500}
files=${3:-200}
. "$(dirname "$0")/postgres_server.sh" site-find
db="host=$dir dbname=postgres user=cdindex"

# One disc indexed by the batch check, its tables copied as the other discs.
work=$dir/work tree=$dir/tree
mkdir -p "$work" "$tree"
for ((i = 0; i < files; i++)); do
  sub=$tree/DIR$((i % 10))
  mkdir -p "$sub"
  head -c $((i * 37 % 5000)) /dev/zero >"$sub/F$i.DAT"
done
head -c 10 /dev/zero >"$tree/README.TXT"
(cd "$work" && "$build/cdindex-setup" --switch-command "true %DRIVE% %DISKNUM%" --drive E >/dev/null &&
  CDINDEX_DRIVE_E=$tree "$build/cdindex" /C </dev/null >/dev/null)
for ((n = 1; n < discs; n++)); do
  name=$(printf 'CD%06d' "$n")
  for ext in DBF FPT CDX; do cp "$work/DISKINFO/CD000000.$ext" "$work/DISKINFO/$name.$ext"; done
  for ext in DBF FPT; do cp "$work/DISKINFO/_FOLDERS/CD000000.$ext" "$work/DISKINFO/_FOLDERS/$name.$ext"; done
done
(cd "$work" && "$build/cdindex-find" --update-index >/dev/null &&
  "$build/cdindex-publish" --db "$db" --site bench >/dev/null)
# The statistics autovacuum would gather a little later.
"${as[@]}" "$bin/psql" -h "$dir" -U cdindex -d postgres -X -q -c "ANALYZE cdindex.files"

best() {  # best of five: milliseconds
  local best=999999 start end ms
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    (cd "$work" && "$@" >/dev/null 2>&1) || true
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    ((ms < best)) && best=$ms
  done
  echo "$best"
}
set -f  # the queries' wildcards are for cdindex-find, not the shell
echo "$discs discs of $((files + 1)) files; best of 5, ms (directory / site), hits"
for query in "README.TXT" "F1*" "--contains 99" "--contains E.T" "--glob *9?.DAT" "--regex F1[0-9]7\\." "*" "--duplicates F19*"; do
  # shellcheck disable=SC2086
  local_ms=$(best "$build/cdindex-find" --count $query)
  # shellcheck disable=SC2086
  site_ms=$(best "$build/cdindex-find" --db "$db" --count $query)
  # shellcheck disable=SC2086
  hits=$(cd "$work" && "$build/cdindex-find" --db "$db" --count $query || true)
  printf '  %-22s %6s / %6s  %s\n' "$query" "$local_ms" "$site_ms" "$hits"
done
echo "the server's plan for --contains F199. (the pattern cdindex-find sends):"
"${as[@]}" "$bin/psql" -h "$dir" -U cdindex -d postgres -X -q -c \
  "EXPLAIN (COSTS OFF) SELECT count(*) FROM cdindex.files f WHERE f.dos_name ~
   '[Ff]199\\u002E'" | sed 's/^/  /'
