"""Rendering the SVG text again, by code that did not write it: to 8-bit premultiplied RGBA for the
verdict, and to PDF.

librsvg (through GObject introspection and pycairo) when the interpreter has it: it parses and
draws in native code, without holding the interpreter's lock. CairoSVG otherwise, several times
slower. Both draw with cairo and give the same premultiplied bytes for the engine's SVG."""

import io
import sys

from PIL import Image

# 96 pixels to the inch, 72 points to the inch.
POINTS_PER_PIXEL = 0.75
# ARGB32 is one native-endian 32-bit word per pixel: B, G, R, A in memory on little-endian.
ARGB32_RAW_MODE = "BGRA" if sys.byteorder == "little" else "ARGB"


def rgba_from_argb32(width, height, data, stride):
    """cairo's premultiplied ARGB32 surface bytes as premultiplied RGBA bytes."""
    size = (width, height)
    return Image.frombuffer("RGBA", size, bytes(data), "raw", ARGB32_RAW_MODE, stride, 1).tobytes()


class LibrsvgRenderer:
    """Each call parses the text into a handle of its own, so calls may run on several threads."""

    name = "librsvg"

    def __init__(self):
        import gi

        gi.require_version("Rsvg", "2.0")
        import cairo
        from gi import _gi_cairo  # noqa: F401 - hands pycairo contexts to librsvg; fail here
        from gi.repository import Rsvg

        self._cairo = cairo
        self._rsvg = Rsvg

    def pixels(self, svg):
        """(width, height, premultiplied RGBA bytes) of SVG bytes, one pixel per user unit."""
        handle = self._rsvg.Handle.new_from_data(svg)
        width, height = self._pixel_size(handle)
        surface = self._cairo.ImageSurface(self._cairo.FORMAT_ARGB32, width, height)
        handle.render_document(self._cairo.Context(surface), self._viewport(width, height))
        surface.flush()
        return width, height, rgba_from_argb32(width, height, surface.get_data(),
                                               surface.get_stride())

    def pdf(self, svg):
        """A one-page PDF of SVG bytes, three quarters of a point to the pixel."""
        handle = self._rsvg.Handle.new_from_data(svg)
        width, height = self._pixel_size(handle)
        output = io.BytesIO()
        page = (width * POINTS_PER_PIXEL, height * POINTS_PER_PIXEL)
        surface = self._cairo.PDFSurface(output, *page)
        handle.render_document(self._cairo.Context(surface), self._viewport(*page))
        surface.finish()
        return output.getvalue()

    @staticmethod
    def _pixel_size(handle):
        known, width, height = handle.get_intrinsic_size_in_pixels()
        if not known or width != int(width) or height != int(height):
            raise ValueError(f"SVG without a whole-pixel size ({width} x {height})")
        return int(width), int(height)

    def _viewport(self, width, height):
        viewport = self._rsvg.Rectangle()
        viewport.x, viewport.y, viewport.width, viewport.height = 0, 0, width, height
        return viewport


class CairoSvgRenderer:
    name = "CairoSVG"

    def __init__(self):
        import cairosvg
        import cairosvg.parser
        import cairosvg.surface

        self._cairosvg = cairosvg

    def pixels(self, svg):
        tree = self._cairosvg.parser.Tree(bytestring=svg)
        canvas = self._cairosvg.surface.PNGSurface(tree, None, 96).cairo
        canvas.flush()
        width, height = canvas.get_width(), canvas.get_height()
        return width, height, rgba_from_argb32(width, height, canvas.get_data(),
                                               canvas.get_stride())

    def pdf(self, svg):
        return self._cairosvg.svg2pdf(bytestring=svg)


def best_renderer():
    try:
        return LibrsvgRenderer()
    except (ImportError, ValueError):  # no introspection, no librsvg typelib, or no pycairo
        return CairoSvgRenderer()


RENDERER = best_renderer()


def render_premultiplied(svg_text):
    """The SVG text parsed and rendered again; returns (width, height, premultiplied RGBA)."""
    return RENDERER.pixels(svg_text.encode("utf-8"))


def render_pdf(svg_text):
    return RENDERER.pdf(svg_text.encode("utf-8"))
