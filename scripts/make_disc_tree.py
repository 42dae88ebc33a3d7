#!/usr/bin/env python3
"""Generates a disc tree of files with varied names, sizes and dates.

usage: make_disc_tree.py ROOT --seed N [--files N] [--dirs N] [--max-size BYTES]

Files get sizes up to --max-size (sparse, so they cost no disc space) and
modification dates between 1994 and 2024; the same seed gives the same tree.
"""
import argparse
import os
import random

STEMS = ["readme", "setup", "install", "manual", "photo", "track", "index", "data",
         "chapter", "notes", "Café", "résumé", "image", "movie", "song", "report",
         "LICENSE", "Makefile", "archive", "menu"]
EXTS = [".txt", ".exe", ".dat", ".jpg", ".mp3", ".doc", ".htm", ".bmp", "", ".tar.gz"]
DIRS = ["DOCS", "Music", "Photos", "SETUP", "extras", "Data Files", "video", "SRC", "old"]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--files", type=int, default=300)
    p.add_argument("--dirs", type=int, default=30)
    p.add_argument("--max-size", type=int, default=5_000_000)
    a = p.parse_args()
    rnd = random.Random(a.seed)

    dirs = [a.root]
    os.makedirs(a.root, exist_ok=True)
    for i in range(a.dirs):
        parent = rnd.choice(dirs)
        if parent.count(os.sep) - a.root.count(os.sep) > 4:
            parent = a.root
        d = os.path.join(parent, "%s%d" % (rnd.choice(DIRS), i))
        os.makedirs(d, exist_ok=True)
        dirs.append(d)

    def stamp():
        year = rnd.randint(1994, 2024)
        return (year, rnd.randint(1, 12), rnd.randint(1, 28),
                rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59))

    import time
    for i in range(a.files):
        d = dirs[i % len(dirs)] if i < len(dirs) else rnd.choice(dirs)
        name = "%s%d%s" % (rnd.choice(STEMS), i, rnd.choice(EXTS))
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            size = rnd.choice([0, rnd.randint(1, 4096), rnd.randint(1, a.max_size)])
            f.truncate(size)
        t = time.mktime(stamp() + (0, 0, -1))
        os.utime(path, (t, t))
    for d in reversed(dirs):
        t = time.mktime(stamp() + (0, 0, -1))
        os.utime(d, (t, t))


if __name__ == "__main__":
    main()
