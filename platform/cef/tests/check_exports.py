"""Compares the C functions libcef.so exports with those the cef_api headers declare.

Usage: check_exports.py <libcef.so> <include/cef_api>. Exits 1 on any difference.
"""

import pathlib
import re
import subprocess
import sys

DECLARATION = re.compile(r"\bCEF_EXPORT\b[^;(]*?\b(cef_\w+)\s*\(", re.S)


def declared(include_dir: pathlib.Path) -> set[str]:
    names = set()
    for header in sorted(include_dir.glob("*.h")):
        names.update(DECLARATION.findall(header.read_text()))
    return names


def exported(library: str) -> set[str]:
    listing = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                             capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        if fields and fields[-1].startswith("cef_"):
            names.add(fields[-1].split("@")[0])
    return names


def main() -> int:
    library, include_dir = sys.argv[1], pathlib.Path(sys.argv[2])
    want, have = declared(include_dir), exported(library)
    if not want:
        print("no CEF_EXPORT declarations found in", include_dir)
        return 1
    missing, extra = sorted(want - have), sorted(have - want)
    for name in missing:
        print("declared but not exported:", name)
    for name in extra:
        print("exported but not declared:", name)
    print(f"{len(want)} declared, {len(have)} exported")
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
