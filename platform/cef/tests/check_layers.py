#!/usr/bin/env python3
"""Fails when a file of the engine's src/ includes a file of a layer above its own, or when a
file below control/ includes test control's headers (include/cef_sim/): only control/ converts
between test control's types and the engine's own.

The layers, lowest first: core, views, browser, content, control. A folder's subfolders (such as
content/chromium) belong to its layer. Includes are read as the preprocessor reads them
(scripts/include_directives.py) and resolved as the compiler finds them: beside the including file
for the quoted form, else under src/ or include/; the file found counts by its real place. A file
is read by its extension, or, whatever its name, once an include names it."""
import collections
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "scripts"))
from include_directives import SOURCE_SUFFIXES, include_directives, read_source  # noqa: E402

LAYERS = ["core", "views", "browser", "content", "control"]
TEST_CONTROL = "cef_sim"


def layer_of(path, src):
    top = path.relative_to(src).parts[0]
    return LAYERS.index(top) if top in LAYERS else None


def resolve(including, include, roots):
    """The real path of the file the include names, or None when it names none of the tree's."""
    places = [including.parent] if include.quoted else []
    for place in places + roots:
        if (place / include.name).is_file():
            return (place / include.name).resolve()
    return None


def findings(src):
    test_control = src.parent / "include" / TEST_CONTROL
    roots = [src, src.parent / "include"]
    files = sorted(path for path in src.rglob("*") if path.is_file())
    headers = {path.resolve() for path in files if path.suffix not in SOURCE_SUFFIXES}
    to_read = collections.deque(path for path in files if path.suffix in SOURCE_SUFFIXES)
    while to_read:
        path = to_read.popleft()
        own = layer_of(path, src)
        if own is None:
            yield f"{path.relative_to(src)}: not in a layer folder"
            continue
        for include in include_directives(read_source(path)):
            where = f"{path.relative_to(src)}:{include.line}: {include.text}"
            if include.name is None:
                yield f"{where}  (an include the checker cannot follow)"
                continue
            target = resolve(path, include, roots)
            if target is None:
                continue
            if target in headers:  # a header read by no extension of its own; once
                headers.remove(target)
                to_read.append(target)
            if target.is_relative_to(test_control):
                if own < LAYERS.index("control"):
                    yield where
            elif target.is_relative_to(src):
                target_layer = layer_of(target, src)
                if target_layer is not None and target_layer > own:
                    yield where


def main():
    wrong = list(findings(pathlib.Path(sys.argv[1]).resolve()))
    for entry in wrong:
        print(entry)
    if wrong:
        print(f"{len(wrong)} include(s) point up the layers ({' < '.join(LAYERS)} "
              f"< {TEST_CONTROL}/)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
