#!/usr/bin/env python3
"""Fails when an #include in src/ goes against the floors.

The floors form a graph that only points down:
    platform -> terminal -> screen ------------> widgets -> app -> find -> web
                                                                   find -> site -> web
             -> drives ------------------> tables ^           +-> shelf
             -> tables/engine -----------^
    errors (the program's error family) -> tables, search, widgets and above
    layout (the catalogue's table names, file-list fields, name rule), on
    platform -> lists, search, app and above
    lists (a file list read whole), on tables and layout -> search and above
terminal (the text device: output, key decoding) and drives (DOS paths,
what stands behind a drive letter, directory and image trees) are siblings
on platform (the operating system's boundary): neither includes the other.
The search index (search) stands on tables, errors, drives and platform;
app (the batch check's hook) and find include it. shelf (cdindex-add and
cdindex-setup's changes to one disc) stands on app, a sibling of find and
web: neither side includes the other. screen (the screen and keyboard
model) and tables are siblings (neither includes the other). The
table engine (tables/engine) needs platform alone: it opens host paths and
shows nothing. The tables layer above it finds a DOS name's host path
(drives) and shows the engine's failures (terminal: the console report).
Nothing above tables reaches into the engine (nor into the tables layer's
private headers), and a public header of tables names no engine type
either, so that nothing above tables works on the engine through it.
Inside the engine, the front door (engine.h) is included only by the files
that implement it.

Usage: check_layers.py [--graph] [SRC_DIR]   (default: the src/ beside this
script). --graph also prints which floor includes which, with counts.
"""
import os
import re
import sys

# Each floor and the floors its files may include (itself included).
ALLOWED = {
    "platform": {"platform"},
    "errors": {"errors"},
    "layout": {"layout", "platform"},
    "terminal": {"terminal", "platform"},
    "drives": {"drives", "platform"},
    "screen": {"screen", "terminal", "platform"},
    "tables/engine": {"tables/engine", "platform"},
    "tables": {"tables", "tables/engine", "errors", "drives", "terminal", "platform"},
    "widgets": {"widgets", "screen", "tables", "errors", "terminal", "drives", "platform"},
    "lists": {"lists", "layout", "tables", "errors", "drives", "platform"},
    "search": {"search", "lists", "layout", "tables", "errors", "drives", "platform"},
    "app": {"app", "search", "lists", "layout", "widgets", "screen", "tables", "errors", "terminal",
            "drives", "platform"},
    "find": {"find", "search", "lists", "app", "layout", "widgets", "screen", "tables", "errors",
             "terminal", "drives", "platform"},
    "web": {"web", "site", "find", "search", "lists", "app", "layout", "tables", "errors", "terminal", "drives",
            "platform"},
    "site": {"site", "find", "search", "lists", "app", "layout", "tables", "errors", "terminal", "drives",
             "platform"},
    "shelf": {"shelf", "app", "search", "lists", "layout", "widgets", "screen", "tables", "errors",
              "terminal", "drives", "platform"},
}
# Headers a floor keeps for itself: only its own files include them.
PRIVATE = {"tables/database_engine.h": "tables", "tables/record_order.h": "tables"}
# The engine's namespace, named anywhere outside a comment.
ENGINE_NAME = re.compile(r"\bengine::")
FRONT_DOOR = "tables/engine/engine.h"
FRONT_DOOR_FILES = {"tables/engine/engine.cpp", "tables/engine/scan.cpp",
                    "tables/engine/status.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path):
    """The floor of a path relative to src/, or None when it has none."""
    for floor in sorted(ALLOWED, key=len, reverse=True):
        if path.startswith(floor + "/"):
            return floor
    return None


def code_of(line):
    """The line without a // comment (string literals are not looked into)."""
    return line.split("//", 1)[0]


def check(src, edges=None):
    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            floor = floor_of(rel)
            if floor is None:
                faults.append(f"{rel}: in no known floor")
                continue
            public_tables = (floor == "tables" and rel.endswith(".h")
                             and rel not in PRIVATE)
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    where = f"{rel}:{number}"
                    if public_tables and ENGINE_NAME.search(code_of(line)):
                        faults.append(f"{where}: a public tables header names an engine type")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    to = floor_of(target)
                    if edges is not None and to is not None and to != floor:
                        edges[(floor, to)] = edges.get((floor, to), 0) + 1
                    if to is None:
                        faults.append(f"{where}: includes {target}, in no known floor")
                    elif to not in ALLOWED[floor]:
                        faults.append(f"{where}: {floor} may not include {target} ({to})")
                    elif target in PRIVATE and floor != PRIVATE[target]:
                        faults.append(f"{where}: {target} is private to {PRIVATE[target]}")
                    elif target == FRONT_DOOR and floor == "tables/engine" \
                            and rel not in FRONT_DOOR_FILES:
                        faults.append(f"{where}: the engine's front door is for callers"
                                      " above the engine (include vocabulary.h)")
    return faults


def main():
    args = sys.argv[1:]
    graph = "--graph" in args
    args = [a for a in args if a != "--graph"]
    src = args[0] if args else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    edges = {}
    faults = check(src, edges)
    if graph:
        for floor in ALLOWED:
            below = sorted((to, n) for (f, to), n in edges.items() if f == floor)
            print(f"{floor:14} -> " + (", ".join(f"{to} ({n})" for to, n in below) or "-"))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the floors", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
