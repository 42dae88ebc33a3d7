#!/bin/bash
# The browser view in headless Chromium: makes a catalogue with the batch
# check, starts cdindex-web on a free port of 127.0.0.1, waits for the line
# that names its address, and runs browser_test.js against it. Screenshots
# of failed checks are kept in BUILD_DIR/web-browser-shots.
#
#   browser_test.sh SOURCE_DIR BUILD_DIR [IMAGES_DIR]
# Exit status 77 (skipped) without node, Chromium or playwright-core.
set -uo pipefail
source_dir=$1
build=$2
images=${3:-}

command -v node >/dev/null || { echo "SKIP: node is not installed (apt-get install nodejs)"; exit 77; }
[ -x "${CHROMIUM:-/usr/bin/chromium}" ] || { echo "SKIP: no Chromium (apt-get install chromium)"; exit 77; }
[ -d "$source_dir/tests/web/node_modules/playwright-core" ] ||
  { echo "SKIP: playwright-core is not installed (scripts/install-deps.sh test)"; exit 77; }

work=$(mktemp -d /tmp/cdindex-web-browser-XXXXXX)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

bash "$source_dir/tests/web/make_catalogue.sh" "$build" "$work" || { echo "cannot make the catalogue"; exit 1; }
mkfifo "$work/out"
(cd "$work/work" && exec "$build/cdindex-web" --listen 127.0.0.1:0 >"$work/out" 2>"$work/err") &
server=$!
# The first line names the address; the server is listening by then.
read -r -t 30 line <"$work/out" || { echo "cdindex-web did not start:"; cat "$work/err"; exit 1; }
url=$(grep -o 'http://[^ ]*' <<<"$line")
[ -n "$url" ] || { echo "no address in: $line"; exit 1; }

shots="$build/web-browser-shots"
rm -rf "$shots"
(cd "$source_dir/tests/web" && node browser_test.js "$url" "$shots" $images)
status=$?
# The server ends cleanly on SIGTERM (under the sanitizers: with no report).
kill -TERM "$server"
wait "$server"
ended=$?
server=""
if [ "$ended" -ne 0 ]; then
  echo "cdindex-web ended with status $ended:"
  cat "$work/err"
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
