#!/usr/bin/env bash
# Brings in the Debian/Ubuntu packages a job needs, and only those missing:
#   scripts/install-deps.sh demo   building the programs and running the demo
#   scripts/install-deps.sh test   that, plus what the tests run and read
#                                  (and the browser tests' npm package,
#                                  tests/web/package-lock.json)
#   scripts/install-deps.sh ci     that, plus clang for the fuzz targets,
#                                  the format and tidy checks, and Google
#                                  Benchmark (CI compiles the benchmarks)
#   scripts/install-deps.sh bench  test's, plus what the benchmarks compare with
# As root it runs apt-get; otherwise through sudo when that needs no
# password; otherwise it prints the one apt-get line to run and fails.
# CDINDEX_SKIP_DEPS=1 skips the check (packages installed some other way).
set -euo pipefail

build=(cmake ninja-build g++ pkg-config libncurses-dev
       libcli11-dev nlohmann-json3-dev libre2-dev libroaring-dev libzstd-dev
       libxxhash-dev libcpp-httplib-dev libblkid-dev)
demo=("${build[@]}" python3)
test=("${demo[@]}" git libgtest-dev tmux python3-dbf python3-dbfread
      libdbd-xbase-perl pgdbf gdal-bin xorriso genisoimage udftools groff chromium
      nodejs npm debhelper dpkg-dev fakeroot lintian systemd)
ci=("${test[@]}" clang libclang-rt-14-dev clang-format clang-tidy libbenchmark-dev)
bench=("${test[@]}" libbenchmark-dev plocate)

case "${1:-}" in
  demo) wanted=("${demo[@]}") ;;
  test) wanted=("${test[@]}") ;;
  ci) wanted=("${ci[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  *) echo "usage: $0 demo|test|ci|bench" >&2; exit 2 ;;
esac

[ "${CDINDEX_SKIP_DEPS:-}" = 1 ] && exit 0

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install-deps: not a Debian or Ubuntu system; install these (or their" >&2
  echo "  equivalents) and run again with CDINDEX_SKIP_DEPS=1: ${wanted[*]}" >&2
  exit 1
fi

# The browser tests drive the system's Chromium through playwright-core,
# installed from npm as the lockfile names it (it downloads no browser).
# Without it those tests skip with their reason; nothing else depends on it.
node_packages() {
  [ "${1:-}" = test ] || [ "${1:-}" = ci ] || return 0
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
  [ -d "$dir/node_modules/playwright-core" ] && return 0
  command -v npm >/dev/null || return 0
  echo "install-deps: npm ci in tests/web (playwright-core)"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    echo "install-deps: npm ci failed; the browser tests will be skipped" >&2
}

missing=()
for p in "${wanted[@]}"; do
  # Node.js may come from elsewhere (a vendor's nodejs bundles npm and
  # conflicts with Debian's npm): the commands are what the tests need.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  node_packages "$1"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "install-deps: these packages are missing; install them with" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
node_packages "$1"
