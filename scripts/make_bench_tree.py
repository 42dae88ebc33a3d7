#!/usr/bin/env python3
"""Makes a tree of FILES empty files spread over DIRS directories (a few levels
deep), for the indexing benchmark.  usage: make_bench_tree.py ROOT FILES DIRS"""
import os
import sys

root, files, dirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
paths = [root]
os.makedirs(root, exist_ok=True)
fanout = 20
for i in range(1, dirs):
    parent = paths[(i - 1) // fanout]
    p = os.path.join(parent, "DIR%05d" % i)
    os.mkdir(p)
    paths.append(p)
per = files // dirs
extra = files - per * dirs
n = 0
for i, p in enumerate(paths):
    for j in range(per + (1 if i < extra else 0)):
        name = os.path.join(p, "F%06d.%s" % (n, ("TXT", "DAT", "EXE", "DOC")[n % 4]))
        with open(name, "wb") as f:
            if n % 7:
                f.truncate(n * 13 % 100000)
        n += 1
