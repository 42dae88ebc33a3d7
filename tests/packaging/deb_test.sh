#!/usr/bin/env bash
# The Debian package end to end: make deb builds it (from a copy of the
# checkout), lintian finds no error and no warning, it holds every file
# the build installs (cmake --install into a staging root), and, on a
# disposable machine (a container or CI, as root), apt-get installs it, the
# installed programs answer and run a batch check, systemd-analyze verifies
# every unit, and apt-get remove leaves nothing behind.
#
#   deb_test.sh SOURCE_DIR BINARY_DIR
#
# Exit 77 (skipped) with the reason when the packaging tools are missing,
# or after the checks that could run when the machine is not disposable.
# CDINDEX_DISPOSABLE=1 declares the machine disposable; =0 forbids it.
# CDINDEX_DEB=FILE tests that package instead of building one.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
fail() { echo "FAILED: $*"; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

for tool in dpkg-buildpackage dh fakeroot lintian dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package, built outside the checkout: none of what a package build
# leaves (debian/cdindex, debian/files, obj-*, stamps) appears in it.
leftover_build_files() {
  (cd "$src" && ls -d debian/cdindex debian/.debhelper debian/files debian/tmp debian/*.substvars \
    debian/debhelper-build-stamp obj-* ../cdindex_*.buildinfo ../cdindex_*.changes 2>/dev/null) || true
}
version=$(sed -n 's/^project(cdindex VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
if [ -n "${CDINDEX_DEB:-}" ]; then
  deb=$CDINDEX_DEB   # a package built already (by CI, or make deb before)
else
  before=$(leftover_build_files)
  make -s -C "$src" deb DEB_OUT="$work/out" >"$work/deb.log" 2>&1 ||
    { cat "$work/deb.log"; fail "make deb"; }
  # The build shows its progress as it goes, not its command line alone.
  grep -qE '^  \[[0-9]+/[0-9]+\] src/app/main\.cpp$' "$work/deb.log" ||
    { cat "$work/deb.log"; fail "make deb does not show the build's progress"; }
  after=$(leftover_build_files)
  [ "$before" = "$after" ] || fail "make deb left files in or beside the checkout: $after"
  deb=$work/out/cdindex_${version}_${arch}.deb
  [ -f "$deb" ] || fail "no $(basename "$deb") in the output: $(ls "$work/out")"
fi
echo "built $(basename "$deb")"

# lintian: no error, no warning (overrides only in debian/, with a reason).
lintian --fail-on none "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian did not run"; }
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports the lines above"; fi
echo "lintian: no error, no warning"

# Every file the build installs is in the package (man pages compressed).
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install into a staging root"; }
# Every path of the package, and its files alone (no directories).
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^\.\?$' >"$work/contents"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' >"$work/files"
(cd "$work/stage" && find . -type f | sed 's|^\.||') | while read -r file; do
  case "$file" in /usr/share/man/*) file=$file.gz ;; esac
  grep -qxF -- "$file" "$work/files" || fail "the build installs $file, the package lacks it"
done || exit 1
for unit in cdindex-check@.service cdindex-check@.timer cdindex-web@.service; do
  grep -qxF "/lib/systemd/system/$unit" "$work/contents" || fail "the package lacks $unit"
done
grep -qxF /lib/udev/rules.d/80-cdindex.rules "$work/contents" || fail "the package lacks the udev rule"
echo "the package holds every file the build installs, the units and the rule"

# Installing touches the machine: only where it is disposable, as root,
# and never over a cdindex the machine already has.
disposable=${CDINDEX_DISPOSABLE:-}
if [ -z "$disposable" ]; then
  if [ -n "${CI:-}" ] || [ -f /.dockerenv ] || [ -f /run/.containerenv ]; then disposable=1; else disposable=0; fi
fi
[ "$disposable" = 1 ] || skip "built and linted; not installed: this machine is not a container or CI (CDINDEX_DISPOSABLE=1 allows it)"
[ "$(id -u)" -eq 0 ] || skip "built and linted; not installed: apt-get needs root"
command -v apt-get >/dev/null || skip "built and linted; apt-get is missing"

# One install at a time on the machine (several checkouts may test at once).
exec 9>/tmp/cdindex-deb-test.lock
flock 9
if dpkg-query -W -f='${Status}' cdindex 2>/dev/null | grep -q 'ok installed'; then
  skip "built and linted; not installed: a cdindex package is installed here already"
fi

# What the machine holds by that name before, to compare after the removal.
leftovers() {
  find /usr /lib /etc /var /opt -xdev \( -path /var/cache -o -path /var/log -o -path /var/tmp \) -prune \
    -o -name '*cdindex*' -print 2>/dev/null | sort
}
leftovers >"$work/before"
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }
removed=0
remove() { [ "$removed" = 1 ] || { apt_get remove cdindex >"$work/remove.log" 2>&1; removed=1; }; }
trap 'remove || true; rm -rf "$work"' EXIT
apt_get install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
echo "installed with apt-get"

# Every program answers --help; the indexer gives its version.
while read -r file; do
  case "$file" in /usr/bin/*) ;; *) continue ;; esac
  "$file" --help >/dev/null </dev/null || fail "$file --help exits with $?"
  [ -f "/usr/share/man/man1/$(basename "$file").1.gz" ] || fail "$file has no man page"
done <"$work/files"
[ "$(cdindex --version)" = "cdindex $version" ] || fail "cdindex --version says $(cdindex --version)"

# A batch check on a small tree with the installed programs.
cat="$work/catalogue"
mkdir -p "$cat" "$work/disc/DOCS"
echo hello >"$work/disc/README.TXT"
echo notes >"$work/disc/DOCS/NOTES.TXT"
(cd "$cat" && cdindex-setup --switch-command "true %DRIVE% %DISKNUM%" --drive D >/dev/null) || fail "cdindex-setup"
first=$(cd "$cat" && CDINDEX_DRIVE_D="$work/disc" cdindex /C </dev/null)
grep -qF "Indexing D:\\DOCS" <<<"$first" || { echo "$first"; fail "the first check did not index the disc"; }
second=$(cd "$cat" && CDINDEX_DRIVE_D="$work/disc" cdindex /C </dev/null)
grep -qF "Checking drive D - verified." <<<"$second" || { echo "$second"; fail "the second check did not verify it"; }
found=$(cd "$cat" && cdindex-find NOTES.TXT </dev/null) || fail "cdindex-find"
grep -qF "NOTES.TXT" <<<"$found" || { echo "$found"; fail "cdindex-find did not find NOTES.TXT"; }
echo "the installed programs indexed, verified and found a disc"

# systemd-analyze verify over every installed unit (template units are
# verified as an instance of themselves). A unit whose program is not
# installed (cdindex-web before it lands) is named and left out.
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is missing: the units were not verified"
else
  printf '[Unit]\nDescription=probe\n[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$work/probe.service"
  if ! probe=$(systemd-analyze verify "$work/probe.service" 2>&1); then
    echo "systemd-analyze cannot verify here ($probe): the units were not verified"
  else
    units=()
    while read -r file; do
      case "$file" in /lib/systemd/system/*) ;; *) continue ;; esac
      program=$(sed -n 's/^ExecStart=[-@:+!]*\([^ ]*\).*/\1/p' "$file" | head -1)
      if [ -n "$program" ] && [ ! -x "$program" ]; then
        # Verified all the same, with a stand-in for the program and its page.
        echo "$(basename "$file"): $program is not installed; verified with /bin/true in its place"
        # (under another name: the installed unit would be loaded first).
        standin=$work/standin-$(basename "$file")
        sed -e "s|^ExecStart=$program|ExecStart=/bin/true|" \
            -e "s| man:$(basename "$program")([0-9])||" "$file" >"$standin"
        file=$standin
      fi
      units+=("$file")
    done <"$work/files"
    out=$(systemd-analyze verify "${units[@]}" 2>&1) || { echo "$out"; fail "systemd-analyze verify"; }
    [ -z "$out" ] || { echo "$out"; fail "systemd-analyze verify complains"; }
    echo "systemd-analyze verify: ${#units[@]} units clean"
  fi
fi
cmp -s /lib/udev/rules.d/80-cdindex.rules "$src/systemd/80-cdindex.rules" || fail "the installed udev rule differs"

# Removed, nothing of it is left: no file it held, no file of its name.
remove || { cat "$work/remove.log"; fail "apt-get remove"; }
while read -r file; do
  # Shared directories (/usr/bin, /lib as a link) stay; the package's own go.
  if ! grep -qxF -- "$file" "$work/files"; then
    case "$file" in *cdindex*) ;; *) continue ;; esac
  fi
  if [ -e "$file" ] || [ -L "$file" ]; then fail "$file is left after apt-get remove"; fi
done <"$work/contents"
leftovers >"$work/after"
diff "$work/before" "$work/after" || fail "apt-get remove left the files above"
status=$(dpkg-query -W -f='${Status}' cdindex 2>/dev/null || true)
case "$status" in "" | *not-installed) ;; *) fail "dpkg still knows cdindex: $status" ;; esac
echo "apt-get remove left nothing behind"
