"""Rendering the SVG text again, by code that did not write it: to 8-bit premultiplied RGBA for the
verdict, and to PDF.

librsvg (through GObject introspection and pycairo) when the interpreter has it: it parses and
draws in native code, without holding the interpreter's lock. CairoSVG otherwise, several times
slower. Both draw with cairo and give the same premultiplied bytes for the engine's SVG.

A renderer is made on one thread, with whatever its libraries would otherwise set up on first use
and not safely on two threads; from then on its calls may run on several threads at once. The
module makes RENDERER while it is imported, which the engine does before it starts a thread, and
the import lock holds back any other thread that imports the module until RENDERER is ready."""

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
    """Made on one thread, then used on any: each call parses the text into a handle of its own.

    PyGObject makes the Python class of an introspected type when it is first looked up: by us,
    or by a method's first call, which looks up the classes of its arguments (render_document:
    cairo.Context and Rsvg.Rectangle). Two threads doing that at once can each make a class of
    their own; render_document then refuses a viewport made from the other class, and PyGObject's
    clean-up of that refusal destroys the caller's cairo context, which it never referenced, so
    pycairo's own destroy of the context aborts the process. So every class a render looks up is
    made here. The rest of a first call is safe on two threads: cairo and librsvg guard their own
    first-use set-up, and PyGObject at worst builds a method's argument checks twice, alike.
    """

    name = "librsvg"

    def __init__(self):
        import gi

        gi.require_version("Rsvg", "2.0")
        import cairo
        from gi import _gi_cairo  # noqa: F401 - hands pycairo contexts to librsvg; fail here
        from gi.repository import Rsvg
        from gi.repository import cairo as introspected_cairo

        self._cairo = cairo
        self._new_handle = Rsvg.Handle.new_from_data
        self._rectangle = Rsvg.Rectangle
        introspected_cairo.Context  # noqa: B018 - made now, for render_document's first call

    def pixels(self, svg):
        """(width, height, premultiplied RGBA bytes) of SVG bytes, one pixel per user unit."""
        handle = self._new_handle(svg)
        width, height = self._pixel_size(handle)
        surface = self._cairo.ImageSurface(self._cairo.FORMAT_ARGB32, width, height)
        handle.render_document(self._cairo.Context(surface), self._viewport(width, height))
        surface.flush()
        return width, height, rgba_from_argb32(width, height, surface.get_data(),
                                               surface.get_stride())

    def pdf(self, svg):
        """A one-page PDF of SVG bytes, three quarters of a point to the pixel."""
        handle = self._new_handle(svg)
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
        viewport = self._rectangle()
        viewport.x, viewport.y, viewport.width, viewport.height = 0, 0, width, height
        return viewport


class CairoSvgRenderer:
    """Made on one thread, then used on any: each call has a tree and a surface of its own.
    CairoSVG makes nothing on first use, and cairocffi binds cairo's functions in C under the
    interpreter's lock, so nothing is left for two threads to set up at once."""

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
