#!/usr/bin/env python3
"""Fails when a file of the engine's src/ includes a file of a layer above its own.

The layers, lowest first: core, views, browser, content, control. A folder's subfolders (such as
content/chromium) belong to its layer."""
import pathlib
import re
import sys

LAYERS = ["core", "views", "browser", "content", "control"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def layer_of(path, src):
    top = path.relative_to(src).parts[0]
    return LAYERS.index(top) if top in LAYERS else None


def main():
    src = pathlib.Path(sys.argv[1])
    upward = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own = layer_of(path, src)
        if own is None:
            upward.append(f"{path.relative_to(src)}: not in a layer folder")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) in LAYERS and LAYERS.index(match.group(1)) > own:
                upward.append(f"{path.relative_to(src)}:{number}: {line.strip()}")
    for entry in upward:
        print(entry)
    if upward:
        print(f"{len(upward)} include(s) point up the layers ({' < '.join(LAYERS)})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
