#!/usr/bin/env python3
"""Writes src/platform/case_fold_table.inc: Unicode's simple case folding
(the mappings of status C and S in CaseFolding.txt), one {from, to} pair
per code point that folds, in code point order.

    python3 scripts/make_case_fold_table.py [/usr/share/unicode/CaseFolding.txt]

The file comes with Debian's unicode-data package; the table made from it
is kept in the tree, so building needs neither."""
import os
import re
import sys

source = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/CaseFolding.txt"
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
target = os.path.join(root, "src", "platform", "case_fold_table.inc")

version = "unknown"
pairs = []
with open(source, encoding="utf-8") as f:
    for line in f:
        found = re.match(r"# CaseFolding-(\d+\.\d+\.\d+)\.txt", line)
        if found:
            version = found.group(1)
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        code, status, mapping = [part.strip() for part in line.split(";")[:3]]
        if status in ("C", "S"):
            pairs.append((int(code, 16), int(mapping, 16)))
pairs.sort()
assert len({code for code, _ in pairs}) == len(pairs), "a code point folds twice"

with open(target, "w", encoding="ascii") as out:
    out.write("// Unicode %s simple case folding (CaseFolding.txt, status C and S), made by\n"
              "// scripts/make_case_fold_table.py: {code point, its fold}, in order.\n" % version)
    for i in range(0, len(pairs), 4):
        out.write(" ".join("{0x%05X, 0x%05X}," % pair for pair in pairs[i:i + 4]) + "\n")
print("%s: %d folds (Unicode %s)" % (target, len(pairs), version))
