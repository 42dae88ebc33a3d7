# A PostgreSQL server of a benchmark's own, for the site's benchmarks:
# started in a temporary directory (Unix socket only, fsync off; under root
# as the postgres user), stopped and removed when the script exits. Sets
# bin (the server's programs), dir (the directory and socket) and as (the
# command prefix that runs as the server's user).
#   . "$(dirname "$0")/postgres_server.sh" NAME
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "no PostgreSQL server (apt-get install postgresql)"; exit 77; }

dir=$(mktemp -d "/tmp/cdindex-$1-bench-XXXXXX")
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$dir"
  as=(runuser -u postgres --)
fi
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -E UTF8 --locale=C -A trust -U cdindex -N >/dev/null
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
  -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" start >/dev/null
