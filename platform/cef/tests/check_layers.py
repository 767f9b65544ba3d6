#!/usr/bin/env python3
"""Fails when a file of the engine's src/ includes a file of a layer above its own, or when a
file below control/ includes test control's headers (cef_sim/): only control/ converts between
test control's types and the engine's own.

The layers, lowest first: core, views, browser, content, control. A folder's subfolders (such as
content/chromium) belong to its layer."""
import pathlib
import re
import sys

LAYERS = ["core", "views", "browser", "content", "control"]
INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([a-z_]+)/')
TEST_CONTROL = "cef_sim"


def layer_of(path, src):
    top = path.relative_to(src).parts[0]
    return LAYERS.index(top) if top in LAYERS else None


def main():
    src = pathlib.Path(sys.argv[1])
    wrong = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own = layer_of(path, src)
        if own is None:
            wrong.append(f"{path.relative_to(src)}: not in a layer folder")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            folder = match.group(1)
            up = folder in LAYERS and LAYERS.index(folder) > own
            test_control = folder == TEST_CONTROL and own < LAYERS.index("control")
            if up or test_control:
                wrong.append(f"{path.relative_to(src)}:{number}: {line.strip()}")
    for entry in wrong:
        print(entry)
    if wrong:
        print(f"{len(wrong)} include(s) point up the layers ({' < '.join(LAYERS)} "
              f"< {TEST_CONTROL}/)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
