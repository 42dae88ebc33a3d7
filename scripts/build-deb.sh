#!/usr/bin/env bash
# Builds the Debian package from this checkout with the distribution's own
# tools (dpkg-buildpackage over debian/, debhelper's CMake build system) and
# puts cdindex_VERSION_ARCH.deb into OUT_DIR (default: the checkout's parent,
# where dpkg-buildpackage itself would put it).
#
#   scripts/build-deb.sh [OUT_DIR]
#
# The build works on a copy of the checkout's files (tracked ones and new
# ones not ignored; build directories left out) in a temporary directory,
# so nothing is written into the checkout. The tests are not built: they
# run from the checkout with make test. JOBS sets the parallel jobs.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/..}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in dpkg-buildpackage dh fakeroot; do
  command -v "$tool" >/dev/null ||
    { echo "build-deb: $tool is missing (apt-get install debhelper dpkg-dev fakeroot)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cdindex"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$work/cdindex" -xf -
else
  tar -C "$src" --exclude=./build --exclude=./build-asan --exclude=./demo --exclude=./debian/cdindex \
    -cf - . | tar -C "$work/cdindex" -xf -
fi

# The build's progress as it goes, one short line a step: dpkg-buildpackage's
# and debhelper's steps, and ninja's count with the file it compiles or
# links. The whole log is kept for a failure.
progress() {
  awk -v root="$work/cdindex/" '
    /^\[[0-9]+\/[0-9]+\] / {
      what = ""
      for (i = 2; i < NF; i++) {
        if ($i == "-c") what = $(i + 1)
        if (($i == "-o" || $i == "qc") && what == "") what = $(i + 1)
      }
      if (what == "") what = $NF
      if (index(what, root) == 1) what = substr(what, length(root) + 1)
      sub(/^obj-[^\/]*\//, "", what)
      print "  " $1 " " what; fflush(); next
    }
    /^dpkg-buildpackage: info: / || /^   dh_[a-z_]+/ { print "  " $0; fflush() }
  '
}
export DEB_BUILD_OPTIONS="nocheck noddebs parallel=${JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}"
echo "build-deb: building the package (dpkg-buildpackage), step by step:"
if ! (cd "$work/cdindex" && dpkg-buildpackage -us -uc -b) 2>&1 | tee "$work/build.log" | progress; then
  tail -n 60 "$work/build.log" >&2
  echo "build-deb: dpkg-buildpackage failed" >&2
  exit 1
fi
debs=("$work"/cdindex_*.deb)
[ -f "${debs[0]}" ] || { echo "build-deb: no package was made" >&2; exit 1; }
cp "${debs[@]}" "$out/"
for deb in "${debs[@]}"; do echo "$out/$(basename "$deb")"; done
