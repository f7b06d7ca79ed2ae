#!/usr/bin/env python3
"""Lists the includes in SRC_DIR that run upward in the layer order; exit 1 when there are any.

usage: check_layers.py SRC_DIR
Bottom to top: util numbers terms config rewriting parser sat preprocessing theory theories
interpolation model api optimization frontend. Allowed upward: theory/solverfactory.* naming the
concrete theories, and headers of interpolation/ and optimization/ (interfaces for the layers
that hold them). Theory folders may include each other."""
import os
import re
import sys

LAYERS = ["util", "numbers", "terms", "config", "rewriting", "parser", "sat", "preprocessing",
          "theory", "theories", "interpolation", "model", "api", "optimization", "frontend"]
RANK = {name: i for i, name in enumerate(LAYERS)}
SOURCES = (".h", ".cpp", ".y", ".yy", ".l", ".ll", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"', re.M)


def allowed(rel, folder, target):
    if folder in ("interpolation", "optimization") and target.endswith(".h"):
        return True
    return folder == "theories" and rel.startswith("theory/solverfactory.")


def main():
    src = sys.argv[1]
    bad = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            own = rel.split(os.sep)[0]
            if own not in RANK:
                continue
            with open(path, errors="replace") as f:
                for folder, target in INCLUDE.findall(f.read()):
                    if folder in RANK and RANK[folder] > RANK[own] and not allowed(rel, folder, target):
                        bad.append(f"{rel} -> {folder}/{target}")
    for line in sorted(bad):
        print(line)
    print(f"{len(bad)} upward includes")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
