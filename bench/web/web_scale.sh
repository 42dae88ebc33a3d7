#!/usr/bin/env bash
# cdindex-web over a large catalogue: the time until it prints its address
# and its resident anonymous memory then and after the searches (RssAnon
# from /proc/PID/status: the files it maps are the page cache's), each kind
# of search as the page asks for it (the first 100 rows), including a one-
# and a two-letter search and a miss, the page's first summary and list of
# discs, and the duplicates' first and later pages. Goals at 10,000,000
# records: RssAnon at most 64 MiB, ready in under 0.3 s, every search
# within 100 ms, duplicates' first page under 1 s and later pages under
# 50 ms.
#   bench/web/web_scale.sh BUILD_DIR [WORK_DIR] [DISCS] [FILES]
# BUILD_DIR must hold cdindex-web, cdindex-find and
# bench/search_bench_catalogue; the catalogue (default 2,000 discs of 5,000
# files) and its search index are made in WORK_DIR once and reused.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
discs=${3:-2000}
files=${4:-5000}
work=${2:-$root/bench/out/whole-$discs-$files}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Made as bench/search_index.sh makes it (names.txt too), so either reuses it.
if [ ! -f "$work/.done" ]; then
  rm -rf "$work/DISKINFO"
  (cd "$work" && "$build/bench/search_bench_catalogue" "$discs" "$files" names.txt)
  touch "$work/.done"
fi
# The search index a batch check keeps beside the lists.
if [ ! -f "$work/.indexed" ]; then
  (cd "$work" && "$build/cdindex-find" --update-index >/dev/null)
  touch "$work/.indexed"
fi
cat "$work"/DISKINFO/*.DBF "$work"/DISKINFO/_SEARCH/* > /dev/null  # warm the cache, as the other benchmarks do

fifo=$(mktemp -u "${TMPDIR:-/tmp}/web-scale.XXXXXX")
mkfifo "$fifo"
times=$work/web-time.txt
server=""
web=""
cleanup() {
  [ -n "$web" ] && kill "$web" 2>/dev/null
  [ -n "$server" ] && wait "$server" 2>/dev/null
  rm -f "$fifo"
}
trap cleanup EXIT
start=$(date +%s.%N)
(cd "$work" && exec /usr/bin/time -v -o "$times" "$build/cdindex-web" --listen 127.0.0.1:0 \
  >"$fifo" 2>"$work/web-err.txt") &
server=$!
read -r -t 1200 line <"$fifo"
ready=$(python3 -c "print(round($(date +%s.%N) - $start, 3))")
port=$(grep -o '127.0.0.1:[0-9]*' <<<"$line" | cut -d: -f2)
web=$(pgrep -P "$server" cdindex-web || echo "$server")
memory() {  # RssAnon and VmRSS, in MiB
  awk '/RssAnon/ {a = $2} /VmRSS/ {r = $2} END {printf "RssAnon %.1f MiB (goal <= 64), VmRSS %.1f MiB", a / 1024, r / 1024}' \
    "/proc/$web/status"
}
verdict=$(python3 -c "print('ok' if $ready < 0.3 else 'OVER GOAL')")
echo "$((discs * files)) records: address printed after $ready s ($verdict); $(memory);" \
  "load average $(cut -d' ' -f1 /proc/loadavg)"

# Each search five times (the first one cold); the median and the worst,
# and the server's CPU time for each (what a busy machine does not hide).
cpu() { awk '{print $14 + $15}' "/proc/$web/stat"; }  # user + system, in ticks
search() {  # search KIND TEXT
  local url="http://127.0.0.1:$port/api/search?limit=100&kind=$1&q=$(python3 -c \
    'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$2")"
  local runs=() total="" before
  before=$(cpu)
  for _ in 1 2 3 4 5; do
    runs+=("$(curl -s -o "$work/web-answer.json" -w '%{time_total}' "$url")")
  done
  total=$(python3 -c 'import json, sys; a = json.load(open(sys.argv[1]));
print(str(a["total"]) + ("" if a["total_exact"] else "+") + ("" if a["complete"] else " INCOMPLETE"))' \
    "$work/web-answer.json")
  python3 - "$1" "$2" "$total" "$(( $(cpu) - before ))" "$(getconf CLK_TCK)" "${runs[@]}" <<'PY'
import sys
kind, text, total, ticks, hz = sys.argv[1:6]
ms = sorted(float(t) * 1000 for t in sys.argv[6:])
verdict = "ok" if ms[-1] < 100 else "OVER GOAL"
cpu = int(ticks) / int(hz) * 1000 / len(ms)
print(f"  {kind:8} {text!r:24} {total:>9} files: median {ms[len(ms) // 2]:6.1f} ms, "
      f"worst {ms[-1]:6.1f} ms ({verdict}); server CPU {cpu:5.1f} ms each")
PY
}
search contains S
search contains SE
search contains invoice
search contains img_2019071
search contains QQQZZ
search prefix DSC0
search name IMG_8539.JPG
search name 'PXL_2004*'
search glob 'IMG_85*.JPG'
search glob '0? - *beach*.mp3'
search regex '^1[0-6] - .*night'
search regex 'Invoice (wild|sweet)'

echo "after the searches: $(memory)"

# What the page asks first, and the duplicates: the first page works the
# groups out, the later ones are served from them.
timed() {  # timed LABEL PATH GOAL_MS
  local ms
  ms=$(curl -s -o "$work/web-answer.json" -w '%{time_total}' "http://127.0.0.1:$port$2")
  python3 -c "import sys; ms = float(sys.argv[2]) * 1000; print(f'  {sys.argv[1]:32} {ms:8.1f} ms' + ('' if sys.argv[3] == '-' else ' (ok)' if ms < float(sys.argv[3]) else ' (OVER GOAL)'))" "$1" "$ms" "$3"
}
timed "summary, first" /api/summary -
timed "discs, first" /api/discs -
timed "discs, again" /api/discs -
timed "duplicates, first page" "/api/duplicates?offset=0&limit=100" 1000
groups=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["total"])' "$work/web-answer.json")
echo "  ($groups groups)"
timed "duplicates, second page" "/api/duplicates?offset=100&limit=100" 50
timed "duplicates, a page far on" "/api/duplicates?offset=$((groups / 2))&limit=100" 50
timed "a folder, first" "/api/disc?disc=CD000100&path=%5C" -
timed "the same folder, again" "/api/disc?disc=CD000100&path=%5C" -
echo "after the duplicates: $(memory)"

# Ended by SIGTERM, as Ctrl+C would: time then reports on it.
kill "$web"
wait "$server" 2>/dev/null || true
server=""
web=""
awk '/Maximum resident|Elapsed|User time|System time/' "$times" | sed 's/^\s*/  /'
