#!/usr/bin/env bash
# cdindex-publish on a generated catalogue of many discs: a first publish of
# every disc, a second that finds nothing changed, and one after a new disc
# (the goal: well under a second with 2,000 discs). A PostgreSQL server of
# its own is started in a temporary directory (Unix socket only, fsync off)
# and stopped at the end; under root it runs as the postgres user.
#   bench/publish.sh BUILD_DIR [DISCS] [FILES_PER_DISC]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
discs=${2:-2000}
files=${3:-200}
. "$(dirname "$0")/postgres_server.sh" publish

# One disc indexed by the batch check, its tables copied as the other discs.
work=$dir/work tree=$dir/tree
mkdir -p "$work" "$tree"
for ((i = 0; i < files; i++)); do
  sub=$tree/DIR$((i % 10))
  mkdir -p "$sub"
  head -c $((i * 37 % 5000)) /dev/zero >"$sub/File number $i with a long name.dat"
done
(cd "$work" && "$build/cdindex-setup" --switch-command "true %DRIVE% %DISKNUM%" --drive E >/dev/null &&
  CDINDEX_DRIVE_E=$tree "$build/cdindex" /C </dev/null >/dev/null)
copy() {  # copy N: the first disc's tables as CD<N>
  local name
  name=$(printf 'CD%06d' "$1")
  for ext in DBF FPT CDX; do cp "$work/DISKINFO/CD000000.$ext" "$work/DISKINFO/$name.$ext"; done
  for ext in DBF FPT; do cp "$work/DISKINFO/_FOLDERS/CD000000.$ext" "$work/DISKINFO/_FOLDERS/$name.$ext"; done
}
for ((n = 1; n < discs; n++)); do copy "$n"; done

publish() {
  local start end
  start=$(date +%s.%N)
  (cd "$work" && /usr/bin/time -f "  client: %U s user, %S s system, %M KiB" "$build/cdindex-publish" --db "host=$dir dbname=postgres user=cdindex" --site bench)
  end=$(date +%s.%N)
  python3 -c "print(f'  {float($end) - float($start):.3f} s')"
}
echo "$discs discs of $files files:"
echo "first publish:"; publish
echo "again, nothing changed:"; publish
copy "$discs"
echo "one new disc:"; publish
