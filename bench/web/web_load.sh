#!/usr/bin/env bash
# cdindex-web under load, on 127.0.0.1 only: a catalogue of 200 discs of
# 5,000 files (1,000,000 records, bench/find/make_catalogue.cpp), or the
# one WORK_DIR holds (bench/web/web_scale.sh's 10,000,000 records), 50
# clients typing at once for 10 s: a search per key, 100 ms between keys
# (bench/web/load_client.cpp). Goals: no failed request, the 99th
# percentile under 100 ms, memory flat (the server's resident size sampled
# each second stays within 10% of the first sample under load).
#   bench/web/web_load.sh BUILD_DIR [OUT_DIR] [WORK_DIR]
# BUILD_DIR must hold cdindex-web, cdindex-find (cdindex-publish with
# WEB_BENCH_DB), bench/find_bench_catalogue
# and bench/web_load_client. WEB_BENCH_CLIENTS, WEB_BENCH_SECONDS and
# WEB_BENCH_PAUSE_MS (0: no pause) change the load. With WEB_BENCH_DB (a
# libpq connection string), the catalogue is published there first
# (cdindex-publish --site bench: only what changed is sent) and the server
# is cdindex-web --db over that database.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${2:-$root/bench/out}
clients=${WEB_BENCH_CLIENTS:-50}
seconds=${WEB_BENCH_SECONDS:-10}
pause=${WEB_BENCH_PAUSE_MS:-100}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(cd "${3:-$out}" && pwd)
[ -n "${3:-}" ] || work=$out/find-200-5000

if [ ! -f "$work/.done" ]; then
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$build/bench/find_bench_catalogue" 200 5000)
  touch "$work/.done"
fi
if [ ! -f "$work/.indexed" ]; then
  (cd "$work" && "$build/cdindex-find" --update-index >/dev/null)
  touch "$work/.indexed"
fi
db=${WEB_BENCH_DB:-}
serve=()
if [ -n "$db" ]; then
  (cd "$work" && "$build/cdindex-publish" --db "$db" --site bench | tail -1)
  serve=(--db "$db")
  records=$("$build/cdindex-find" --db "$db" --count '*' 2>/dev/null || true)
else
  records=$(cd "$work" && "$build/cdindex-find" --count '*' 2>/dev/null || true)
fi

fifo=$(mktemp -u "$out/web-out.XXXXXX")
mkfifo "$fifo"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -f "$fifo"
}
trap cleanup EXIT
start=$(date +%s.%N)
(cd "$work" && exec "$build/cdindex-web" --listen 127.0.0.1:0 "${serve[@]}" >"$fifo" 2>"$out/web-err.txt") &
server=$!
read -r -t 120 line <"$fifo"
ready=$(python3 -c "print(round($(date +%s.%N) - $start, 2))")
port=$(grep -o '127.0.0.1:[0-9]*' <<<"$line" | cut -d: -f2)
rss() { awk '/VmRSS/ {print $2}' "/proc/$server/status"; }
anon() { awk '/RssAnon/ {printf "%.1f", $2 / 1024}' "/proc/$server/status"; }
echo "cdindex-web ready in $ready s over $records records, RssAnon $(anon) MiB, resident $(( $(rss) / 1024 )) MiB"

cpu() { awk '{print $14 + $15}' "/proc/$server/stat"; }  # user + system, in ticks
cpu_before=$(cpu)
samples=$out/web-rss.txt
: >"$samples"
( for _ in $(seq 1 $((seconds + 1))); do rss >>"$samples" 2>/dev/null || break; sleep 1; done ) &
sampler=$!
result=$("$build/bench/web_load_client" "$port" "$clients" "$seconds" "$pause") || true
wait "$sampler" || true
cpu_ticks=$(( $(cpu) - cpu_before ))
echo "$result"
python3 - "$result" "$samples" "$clients" "$seconds" "$cpu_ticks" "$(getconf CLK_TCK)" "$(nproc)" \
  "$(cut -d' ' -f1 /proc/loadavg)" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
cpu = int(sys.argv[5]) / int(sys.argv[6])
rss = [int(x) / 1024 for x in open(sys.argv[2]).read().split()]
def ok(good):
    return "ok" if good else "OVER GOAL"
print(f"{sys.argv[3]} clients for {sys.argv[4]} s: {r['requests']} searches ({r['per_second']:.0f}/s), "
      f"{r['failed']} failed ({ok(r['failed'] == 0)}); p50 {r['p50_ms']:.1f} ms, p90 {r['p90_ms']:.1f} ms, "
      f"p99 {r['p99_ms']:.1f} ms (goal < 100: {ok(r['p99_ms'] < 100)}), max {r['max_ms']:.1f} ms")
if r["requests"]:
    per = cpu / r["requests"] * 1000
    print(f"server CPU {cpu:.1f} s for {r['requests']} searches: {per:.2f} ms each; on {sys.argv[7]} "
          f"cores (load average {sys.argv[8]} during the run) 50 waiting clients need about "
          f"{per * int(sys.argv[3]) / int(sys.argv[7]):.0f} ms each round")
if len(rss) >= 3:
    under = rss[1:]
    growth = max(under) / under[0]
    print(f"resident memory under load: {under[0]:.0f} -> {under[-1]:.0f} MiB, peak {max(under):.0f} MiB "
          f"(x{growth:.2f}, goal flat <= x1.10: {ok(growth <= 1.10)})")
PY
echo "after the load: RssAnon $(anon) MiB"
