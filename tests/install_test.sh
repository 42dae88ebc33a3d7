#!/usr/bin/env bash
# make install into a staging directory (DESTDIR, PREFIX): every program with
# its man page, the pages rendering without a warning, each program's --help,
# and the installed programs running the demo's batch check.
#
#   install_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

make -s -C "$src" install BUILD="$build" DESTDIR="$stage" PREFIX=/opt/cdindex >"$stage/install.log" 2>&1 ||
  { cat "$stage/install.log"; fail "make install"; }
bin=$stage/opt/cdindex/bin
man=$stage/opt/cdindex/share/man/man1
for program in cdindex cdindex-setup dbfdump; do
  [ -x "$bin/$program" ] || fail "$program is not installed"
done
# Every installed program has its page, and every page renders cleanly.
for program in "$bin"/*; do
  name=$(basename "$program")
  [ -f "$man/$name.1" ] || fail "$name has no man page"
  help=$("$program" --help) || fail "$name --help exits with $?"
  case "$help" in usage:*) ;; *) fail "$name --help does not begin with its usage" ;; esac
done
if command -v groff >/dev/null; then
  for page in "$man"/*.1; do
    warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  done
else
  echo "groff is not installed: the pages were not rendered"
fi

# SEE ALSO: no page named twice, every page of ours it names installed, and
# cdindex's own page names every other page of ours.
pages=$(cd "$stage/opt/cdindex/share/man" && ls man*/* | sed 's|^man\([0-9]\)/\(.*\)\.[0-9]$|\2(\1)|')
for page in "$stage"/opt/cdindex/share/man/man*/*; do
  name=$(basename "$page")
  named=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$page" | sed -n 's/^\.BR \([^ ]*\) (\([0-9]\)).*/\1(\2)/p' | sed 's/\\-/-/g')
  twice=$(sort <<<"$named" | uniq -d)
  [ -z "$twice" ] || fail "$name names $twice twice under SEE ALSO"
  for ref in $named; do
    case "$ref" in
      cdindex*|dbfdump*) grep -qxF -- "$ref" <<<"$pages" || fail "$name names $ref, which is not installed" ;;
    esac
  done
  if [ "$name" = cdindex.1 ]; then
    for other in $pages; do
      [ "$other" = "cdindex(1)" ] || grep -qxF -- "$other" <<<"$named" ||
        fail "cdindex.1 does not name $other under SEE ALSO"
    done
  fi
done

# The demo with the installed programs, in a directory of its own.
out=$(bash "$src/scripts/demo.sh" "$bin" "$stage/demo" 2>&1) || { echo "$out"; fail "the demo"; }
for line in "Checking drive E Disk 1" "Checking drive E Disk 3 WARNING: cannot verify - " \
            "Checking drive D - verified." "Checking drive E Disk 2 - verified." \
            "CD000000.DBF, 250 records"; do
  grep -qF -- "$line" <<<"$out" || { echo "$out"; fail "the demo's output lacks: $line"; }
done
echo "installed and ran the demo"
