#!/usr/bin/env bash
# cdindex-web's folder view over one large disc with whole names: a tree of
# FILES realistic names (scripts/make_named_tree.py, 200,000 by default)
# indexed by the batch check. Times the first folder asked for (the list
# read whole, its folders table included), the same again (from the cache
# of lists), a folder deep down, and the listing as CSV; prints the server's
# resident anonymous memory after each. Goals: the first folder under 1 s,
# a folder from the cache under 50 ms, RssAnon under 64 MiB.
#   bench/web/folder_view.sh BUILD_DIR [OUT_DIR] [FILES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${2:-$root/bench/out}
files=${3:-200000}
mkdir -p "$out"
out=$(cd "$out" && pwd)

tree=$out/named-$files
if [ ! -d "$tree" ]; then python3 "$root/scripts/make_named_tree.py" "$tree" "$files"; fi
work=$out/folder-view-$files
if [ ! -f "$work/.done" ]; then
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$build/cdindex-setup" --switch-command "x %DRIVE% %DISKNUM%" --drive E >/dev/null)
  (cd "$work" && CDINDEX_DRIVE_E=$tree "$build/cdindex" /C >/dev/null)
  touch "$work/.done"
fi
cat "$work"/DISKINFO/*.* "$work"/DISKINFO/_FOLDERS/* >/dev/null  # warm, as the other benchmarks

fifo=$(mktemp -u "${TMPDIR:-/tmp}/folder-view.XXXXXX")
mkfifo "$fifo"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -f "$fifo"
}
trap cleanup EXIT
(cd "$work" && exec "$build/cdindex-web" --listen 127.0.0.1:0 >"$fifo" 2>"$work/web-err.txt") &
server=$!
read -r -t 60 line <"$fifo"
port=$(grep -o '127.0.0.1:[0-9]*' <<<"$line" | cut -d: -f2)

memory() { awk '/RssAnon/ {printf "RssAnon %.1f MiB", $2 / 1024}' "/proc/$server/status"; }
ask() {  # ask WHAT URL-PATH
  local ms
  ms=$(curl -s -o "$work/answer" -w '%{time_total}' "http://127.0.0.1:$port$2")
  python3 -c 'import sys; print("  %-28s %8.1f ms, %9d bytes; %s" % (sys.argv[1], float(sys.argv[2]) * 1000, int(sys.argv[3]), sys.argv[4]))' \
    "$1" "$ms" "$(stat -c %s "$work/answer")" "$(memory)"
}
echo "$files files; $(memory) at the start"
ask "root, first (reads the list)" "/api/disc?disc=CD000000&path=/"
ask "root, again (cached)" "/api/disc?disc=CD000000&path=/"
# The deepest folder the root's first folder leads to, by its largest folders.
path=/
for _ in 1 2 3 4 5 6; do
  next=$(curl -s "http://127.0.0.1:$port/api/disc?disc=CD000000&limit=0&path=$(python3 -c \
    'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$path")" |
    python3 -c 'import json, sys; d = json.load(sys.stdin)["directories"]; print(max(d, key=lambda f: f["bytes"] + f["files"])["path"] if d else "")')
  [ -n "$next" ] || break
  path=$next
done
ask "a folder $(tr -cd / <<<"$path" | wc -c) deep (cached)" \
  "/api/disc?disc=CD000000&path=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$path")"
ask "the listing as CSV" "/api/listing?disc=CD000000"
ask "the discs" "/api/discs"
