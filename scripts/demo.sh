#!/usr/bin/env bash
# Lays out a demo workspace in demo/ and runs the batch check there twice:
# a three-slot changer on drive E (slot 3 empty) and a single drive D.
#   demo.sh [PROGRAMS_DIR [DEMO_DIR]]   (build/ and demo/ by default)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
demo=${2:-$root/demo}

rm -rf "$demo"
mkdir -p "$demo/work" "$demo/discs"
python3 "$root/scripts/make_disc_tree.py" "$demo/discs/single" --seed 1 --files 250 --dirs 25
python3 "$root/scripts/make_disc_tree.py" "$demo/discs/changer-1" --seed 2 --files 300 --dirs 30
python3 "$root/scripts/make_disc_tree.py" "$demo/discs/changer-2" --seed 3 --files 200 --dirs 12
cp "$root/scripts/demo-switch.sh" "$demo/switch.sh"
ln -sfn discs/changer-1 "$demo/drive-E"

cd "$demo/work"
"$build/cdindex-setup" --switch-command "sh ../switch.sh %DRIVE% %DISKNUM%" \
  --drive D --drive E:1 --drive E:2 --drive E:3
export CDINDEX_DRIVE_D=$demo/discs/single
export CDINDEX_DRIVE_E=$demo/drive-E

echo
echo "== First run: every disc is new"
"$build/cdindex" /C | cat
echo
echo "== Second run: every disc present is verified"
"$build/cdindex" /C | cat
echo
echo "== The first rows of drive D's file list (demo/work/DISKINFO/CD000000.DBF)"
# sed, unlike head, reads to the end: dbfdump is never cut off by a closed pipe.
"$build/dbfdump" DISKINFO/CD000000.DBF | sed -n 1,16p
