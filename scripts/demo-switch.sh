#!/bin/sh
# The demo changer's switch command: "loads" disc $2 into drive $1 by
# pointing the drive's link at that slot of the changer.
set -e
here=$(dirname "$0")
drive=$1
disc=$2
ln -sfn "discs/changer-$disc" "$here/drive-$drive"
