#!/usr/bin/env python3
"""Makes a tree of FILES empty files whose names are those of real discs: a
photo archive (camera and phone names by year and event), a music collection
(artist, album, numbered tracks with titles), source-code projects and
documents, in roughly those shares. The same seed gives the same tree.

usage: make_named_tree.py ROOT FILES [--seed N]
"""
import argparse
import os
import random

WORDS = ("summer winter holiday beach mountain river garden family party wedding "
         "birthday concert trip city night morning road island lake forest snow "
         "light dark blue red golden silver little big old new last first "
         "home away long short sweet wild quiet open hidden broken").split()
ARTISTS = ("The Midnight Owls, Anna Lindqvist, Los Hermanos, Kraftwerk Tribute Band, "
           "Мария Иванова, 坂本 健, Ensemble Baroque de Paris, DJ Nova, "
           "Sigur Rós, The Quiet Room, Orchestra of the Age, Élodie Martin").split(", ")
CODE_DIRS = "src include lib test tests docs tools scripts cmake examples app core util".split()
CODE_EXTS = [".c", ".h", ".cpp", ".hpp", ".py", ".js", ".ts", ".rs", ".go", ".java", ".md"]
CODE_FIXED = ["Makefile", "README.md", "CMakeLists.txt", "LICENSE", ".gitignore",
              "setup.py", "package.json", "Cargo.toml", "main.c", "index.js"]
DOC_KINDS = ["Invoice", "Letter", "Report", "Minutes", "Statement", "Contract", "Notes"]
DOC_EXTS = [".pdf", ".docx", ".odt", ".xlsx", ".txt"]


def words(rnd, low, high, sep=" "):
    return sep.join(rnd.choice(WORDS) for _ in range(rnd.randint(low, high)))


def photos(rnd, root, budget, out):
    while budget > 0:
        year = rnd.randint(2003, 2024)
        event = "%d-%02d %s" % (year, rnd.randint(1, 12), words(rnd, 1, 3).title())
        folder = os.path.join(root, "Photos", str(year), event)
        style = rnd.randint(0, 3)
        for i in range(min(budget, rnd.randint(20, 200))):
            if style == 0:
                name = "DSC%05d.JPG" % rnd.randint(0, 99999)
            elif style == 1:
                name = "IMG_%04d.JPG" % rnd.randint(0, 9999)
            elif style == 2:
                name = "IMG_%d%02d%02d_%02d%02d%02d.jpg" % (
                    year, rnd.randint(1, 12), rnd.randint(1, 28), rnd.randint(0, 23),
                    rnd.randint(0, 59), rnd.randint(0, 59))
            else:
                name = "PXL_%d%02d%02d_%09d.jpg" % (year, rnd.randint(1, 12), rnd.randint(1, 28),
                                                   rnd.randint(0, 999999999))
            out.append((folder, name))
            budget -= 1
    return budget


def music(rnd, root, budget, out):
    while budget > 0:
        artist = rnd.choice(ARTISTS)
        album = "%s (%d)" % (words(rnd, 1, 4).title(), rnd.randint(1965, 2024))
        folder = os.path.join(root, "Music", artist, album)
        ext = rnd.choice([".flac", ".mp3", ".ogg", ".m4a"])
        tracks = min(budget, rnd.randint(8, 16))
        for t in range(1, tracks + 1):
            out.append((folder, "%02d - %s%s" % (t, words(rnd, 1, 5).title(), ext)))
        out.append((folder, "cover.jpg"))
        budget -= tracks + 1
    return budget


def code(rnd, root, budget, out):
    while budget > 0:
        project = os.path.join(root, "Projects", words(rnd, 1, 2, "-"))
        for name in CODE_FIXED[:rnd.randint(3, len(CODE_FIXED))]:
            out.append((project, name))
            budget -= 1
        for _ in range(rnd.randint(5, 40)):
            folder = os.path.join(project, *rnd.sample(CODE_DIRS, rnd.randint(1, 3)))
            for _ in range(rnd.randint(3, 25)):
                sep = rnd.choice(["_", "-", ""])
                stem = words(rnd, 1, 3, sep)
                out.append((folder, stem + rnd.choice(CODE_EXTS)))
                budget -= 1
    return budget


def documents(rnd, root, budget, out):
    while budget > 0:
        year = rnd.randint(1998, 2024)
        folder = os.path.join(root, "Documents", str(year), rnd.choice(DOC_KINDS) + "s")
        for _ in range(min(budget, rnd.randint(5, 60))):
            name = "%d-%02d-%02d %s %s%s" % (year, rnd.randint(1, 12), rnd.randint(1, 28),
                                            rnd.choice(DOC_KINDS), words(rnd, 0, 3),
                                            rnd.choice(DOC_EXTS))
            out.append((folder, name.replace("  ", " ")))
            budget -= 1
    return budget


def main():
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("files", type=int)
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    rnd = random.Random(a.seed)
    entries = []
    for share, make in ((0.35, photos), (0.25, music), (0.30, code), (0.10, documents)):
        make(rnd, a.root, int(a.files * share), entries)
    made = set()
    for folder, name in entries[:a.files]:
        if folder not in made:
            os.makedirs(folder, exist_ok=True)
            made.add(folder)
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            open(path, "wb").close()


if __name__ == "__main__":
    main()
