#!/usr/bin/python3
"""Orbel Sigmo local conversion engine.

Serves the engine's HTTP interface on 127.0.0.1:9860 and turns a PNG into a pixel-exact SVG and a
PDF, with an honest exact-match verdict: the emitted SVG is rendered again and compared with the
source as a display stores pixels (8-bit premultiplied RGBA).

Started by the desktop application as `python.exe -s <folder>/binaries/sigmo_gui_http.py`; takes
no arguments. Standard library, Pillow (decoding), and librsvg through GObject introspection or
else CairoSVG (rendering and PDF). The engine itself is the package sigmo_engine beside this
script; the installation and its copies hold the two together.
"""

import os
import sys

# The package beside this script, whatever the interpreter's path settings (PYTHONSAFEPATH, for
# one, leaves the script's folder off the path).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from sigmo_engine.startup import run  # noqa: E402 - needs the path above

if __name__ == "__main__":
    run()
