#!/usr/bin/env python3
"""Fails when an #include in src/ goes against the floors.

The floors form a graph that only points down:
    platform -> support -> {ui, tables} -> tui -> app -> find -> web
and the search index (search) stands on tables, support and platform;
app (the batch check's hook) and find include it.
ui and tables are siblings (neither includes the other); the table engine
(tables/engine) sits below tables and needs only the platform, and nothing
above tables reaches into it (nor into the tables layer's private
database_engine.h). Inside the engine, the front door
(engine.h) is included only by the files that implement it.

Usage: check_layers.py [SRC_DIR]   (default: the src/ beside this script)
"""
import os
import re
import sys

# Each floor and the floors its files may include (itself included).
ALLOWED = {
    "platform": {"platform"},
    "support": {"support", "platform"},
    "ui": {"ui", "support", "platform"},
    "tables/engine": {"tables/engine", "platform"},
    "tables": {"tables", "tables/engine", "support", "platform"},
    "tui": {"tui", "ui", "tables", "support", "platform"},
    "search": {"search", "tables", "support", "platform"},
    "app": {"app", "search", "tui", "ui", "tables", "support", "platform"},
    "find": {"find", "search", "app", "tui", "ui", "tables", "support", "platform"},
    "web": {"web", "find", "search", "app", "tables", "support", "platform"},
}
# Headers a floor keeps for itself: only its own files include them.
PRIVATE = {"tables/database_engine.h": "tables"}
FRONT_DOOR = "tables/engine/engine.h"
FRONT_DOOR_FILES = {"tables/engine/engine.cpp", "tables/engine/context.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path):
    """The floor of a path relative to src/, or None when it has none."""
    for floor in sorted(ALLOWED, key=len, reverse=True):
        if path.startswith(floor + "/"):
            return floor
    return None


def check(src):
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
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    to = floor_of(target)
                    where = f"{rel}:{number}"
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
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the floors", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
