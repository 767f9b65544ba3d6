#!/usr/bin/env python3
"""Orbel Sigmo local conversion engine.

Serves the engine's HTTP interface on 127.0.0.1:9860 and turns a PNG into a pixel-exact SVG and a
PDF, with an honest exact-match verdict: the emitted SVG is rendered again and compared with the
source as a display stores pixels (8-bit premultiplied RGBA).

Started by the desktop application as `python.exe -s <folder>/binaries/sigmo_gui_http.py`; takes
no arguments. Standard library, Pillow (decoding), and librsvg through GObject introspection or
else CairoSVG (rendering and PDF). One file: the installation and its copies hold this script alone.
"""

import binascii
import errno
import hmac
import io
import json
import os
import re
import secrets
import signal
import socket
import socketserver
import stat
import struct
import sys
import tempfile
import threading
import time
import traceback
import zlib
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor
from datetime import datetime, timezone
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from itertools import groupby
from urllib.parse import parse_qs, urlsplit

from PIL import Image, ImageChops, ImageMath

VERSION = "0.1.1"
PRODUCT = "orbel-sigmo"
DESKTOP_PROTOCOL = 1

DEFAULT_PORT = 9860
SESSION_HEADER = "X-Sigmo-Gui-Session"
SESSION_FILE = "gui-session"
PID_FILE = "sigmo-engine.pid"
PROFILE_FOLDER = ".orbel-sigmo"

# Request and image limits. Read at call time, so tests that import the script may lower them.
MAX_VECTORIZE_BODY = 32 * 1024 * 1024
MAX_HEARTBEAT_BODY = 64 * 1024
BODY_DEADLINE = 30.0
SOCKET_TIMEOUT = 30.0
MAX_FILENAME = 1024
MAX_SIDE = 8192
MAX_PIXELS = 4194304
MAX_RECTS = 100000

EXIT_PORT_BUSY = 3
EXIT_SESSION_FAILED = 4

TOKEN_PATTERN = re.compile(r"[A-Za-z0-9_-]{43}")
ALLOWED_ORIGIN = re.compile(r"https?://wendra\.localhost(:[0-9]{1,5})?")
REASON_16_BIT = "16-bit samples are not representable in 8 bits"
REASON_DIFFERENT = "rendered pixels differ from the source"

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Bit depths PNG allows for each colour type.
PNG_DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
CHANNEL_MODES = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}

# cairo's premultiplication, p = int(c/255 * a/255 * 65535 + 0.5) >> 8, in integers: the double
# expression never lands on .5 (255 is odd), so it equals this exact form.
PREMULTIPLY = "((c * a * 257 + 127) / 255) >> 8"
NONZERO_TO_255 = [0] + [255] * 255


def log(message):
    """One diagnostic line on standard error, which is the null device under the application."""
    try:
        print(f"[sigmo-engine] {message}", file=sys.stderr, flush=True)
    except (OSError, ValueError, AttributeError):
        pass


class RequestError(Exception):
    """A refused request: its HTTP status, the error text and any extra response headers."""

    def __init__(self, status, message, headers=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.headers = headers or {}


class DecodeError(Exception):
    """A PNG whose header was fine but whose data cannot be decoded."""


class StartError(Exception):
    """A start-up failure with the process exit code it calls for."""

    def __init__(self, exit_code, message):
        super().__init__(message)
        self.exit_code = exit_code
        self.message = message


# --- Session home and token ---------------------------------------------------------------------


def install_folder():
    """The application's folder: the parent of the script's `binaries` folder."""
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def profile_folder(environ):
    home = environ.get("HOME")
    if home:
        return home
    try:
        import pwd
    except ImportError:
        return os.path.expanduser("~")
    return pwd.getpwuid(os.getuid()).pw_dir


def session_home(environ, install_dir):
    """Where gui-session lives; the application's shell reads it by the same rule."""
    value = environ.get("SIGMO_GUI_HOME")
    if value is not None:
        # Relative values (the empty one included) are taken from the application's working
        # directory, the install folder, not from this process's `binaries`.
        return os.path.join(install_dir, value) if value else install_dir
    return os.path.join(profile_folder(environ), PROFILE_FOLDER)


def read_reusable_token(path):
    """The token in `path` when the file is safe to trust and holds exactly one token, else None."""
    # O_NONBLOCK: a FIFO planted under the name must not hang the start.
    flags = os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0)
    try:
        fd = os.open(path, flags)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as file:
        info = os.fstat(file.fileno())
        if not stat.S_ISREG(info.st_mode):
            return None
        # Windows has no owner or mode bits to check; the profile folder is the user's own there.
        if hasattr(os, "getuid") and (info.st_uid != os.getuid() or info.st_mode & 0o077):
            return None
        data = file.read(4096)
    try:
        token = data.decode("ascii").strip()
    except UnicodeDecodeError:
        return None
    return token if TOKEN_PATTERN.fullmatch(token) else None


def write_atomically(path, data):
    """Write via a 0600 temporary file in the same folder, so readers see old or new, never half."""
    folder, name = os.path.split(path)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=f".{name}.")
    try:
        with os.fdopen(fd, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def prepare_session(home):
    """Create the session home, settle the token and write gui-session and the pid file."""
    os.makedirs(home, mode=0o700, exist_ok=True)
    session_path = os.path.join(home, SESSION_FILE)
    token = read_reusable_token(session_path) or secrets.token_urlsafe(32)
    write_atomically(session_path, f"{token}\n".encode("ascii"))
    write_atomically(os.path.join(home, PID_FILE), f"{os.getpid()}\n".encode("ascii"))
    return token


def remove_own_pid_file(home):
    path = os.path.join(home, PID_FILE)
    try:
        with open(path, "rb") as file:
            if file.read(64).strip() != str(os.getpid()).encode("ascii"):
                return
        os.unlink(path)
    except OSError:
        pass


# --- PNG reading ----------------------------------------------------------------------------------

PngHeader = namedtuple("PngHeader", "width height bit_depth colour_type interlace")

# pixels: straight 8-bit RGBA bytes. unrepresentable: an "L" image, 255 where a 16-bit source
# pixel holds a sample that 8 bits cannot carry, or None for 8-bit sources.
DecodedImage = namedtuple("DecodedImage", "width height pixels unrepresentable")


def read_png_header(data):
    """Signature and IHDR, read from the bytes before any decoding."""
    if len(data) < 33 or data[:8] != PNG_SIGNATURE:
        raise RequestError(400, "not a PNG file")
    length, kind = struct.unpack(">I4s", data[8:16])
    if length != 13 or kind != b"IHDR":
        raise RequestError(400, "not a PNG file")
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(
        ">IIBBBBB", data[16:29]
    )
    if depth not in PNG_DEPTHS.get(colour, ()) or compression or filtering or interlace > 1:
        raise RequestError(400, "not a PNG file")
    return PngHeader(width, height, depth, colour, interlace)


def check_image_size(header):
    width, height = header.width, header.height
    if not (0 < width <= MAX_SIDE and 0 < height <= MAX_SIDE and width * height <= MAX_PIXELS):
        raise RequestError(
            413,
            f"image too large: {width} x {height} "
            f"(limit {MAX_SIDE} x {MAX_SIDE}, {MAX_PIXELS} pixels)",
        )


def read_chunks(data):
    """Every chunk up to IEND as (type, payload), each CRC checked."""
    chunks = []
    position = 8
    while True:
        if position + 8 > len(data):
            raise DecodeError("truncated data")
        length, kind = struct.unpack(">I4s", data[position : position + 8])
        end = position + 8 + length
        if end + 4 > len(data):
            raise DecodeError("truncated data")
        payload = data[position + 8 : end]
        (crc,) = struct.unpack(">I", data[end : end + 4])
        if zlib.crc32(payload, zlib.crc32(kind)) != crc:
            raise DecodeError(f"bad CRC in {kind.decode('latin-1')} chunk")
        chunks.append((kind, payload))
        if kind == b"IEND":
            return chunks
        position = end + 4


def decode_png(data, header):
    chunks = read_chunks(data)
    if header.bit_depth == 16:
        return decode_16_bit(chunks, header)
    return decode_with_pillow(data, header, chunks)


def decode_with_pillow(data, header, chunks):
    size = (header.width, header.height)
    try:
        with Image.open(io.BytesIO(data), formats=["PNG"]) as image:
            if image.size != size:
                raise DecodeError("image size differs from its header")
            image.load()
            if header.colour_type == 3:
                check_palette_indices(image)
            key = low_depth_grey_key(header, chunks)
            if key is None:
                pixels = image.convert("RGBA").tobytes()
            else:
                pixels = grey_with_key_alpha(image, header.bit_depth, key).tobytes()
    except (OSError, SyntaxError, ValueError, EOFError, zlib.error, struct.error) as error:
        raise DecodeError(str(error) or type(error).__name__) from error
    return DecodedImage(header.width, header.height, pixels, None)


def check_palette_indices(image):
    """Refuse pixels that index past the end of the palette: the file does not define their
    colour (decoders paint them differently), so no verdict can vouch for them."""
    entries = len(image.palette.palette) // 3 if image.palette else 0
    if entries == 0:
        raise DecodeError("palette image without a palette")
    highest = image.getextrema()[1]
    if highest >= entries:
        raise DecodeError(f"palette index {highest} is past the end of the {entries}-entry palette")


def low_depth_grey_key(header, chunks):
    """The transparent grey level of a 1-, 2- or 4-bit grey image with a tRNS chunk, else None.
    Pillow compares such a key with the samples after scaling them to 8 bits, so it never
    matches: the script applies it itself."""
    if header.colour_type != 0 or header.bit_depth >= 8:
        return None
    payload = next((payload for kind, payload in chunks if kind == b"tRNS"), None)
    if payload is None or len(payload) != 2:
        return None
    return struct.unpack(">H", payload)[0]


def grey_with_key_alpha(image, bit_depth, key):
    grey = image.convert("L")  # samples scaled to 8 bits exactly (x 255, 85 or 17)
    maximum = (1 << bit_depth) - 1
    level = key * (255 // maximum) if key <= maximum else None
    alpha = grey.point(lambda value: 0 if value == level else 255)
    rgba = grey.convert("RGBA")
    rgba.putalpha(alpha)
    return rgba


def inflate_exactly(compressed, expected):
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(compressed, expected + 1)
    except zlib.error as error:
        raise DecodeError(f"bad zlib data ({error})") from error
    if len(raw) > expected:
        raise DecodeError("more image data than the header allows")
    if len(raw) < expected or not inflater.eof:
        raise DecodeError("image data is truncated")
    return raw


def undo_sub(line, bpp):
    for i in range(bpp, len(line)):
        line[i] = (line[i] + line[i - bpp]) & 0xFF


def undo_average(line, previous, bpp):
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF


def undo_paeth(line, previous, bpp):
    for i in range(len(line)):
        if i >= bpp:
            a, c = line[i - bpp], previous[i - bpp]
        else:
            a = c = 0
        b = previous[i]
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        line[i] = (line[i] + predictor) & 0xFF


def unfilter_rows(raw, height, row_length, bpp):
    """Undo the five PNG row filters; returns the rows' bytes without their filter bytes."""
    rows = bytearray(height * row_length)
    previous = bytes(row_length)
    for y in range(height):
        start = y * (row_length + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1 : start + 1 + row_length])
        if kind == 1:
            undo_sub(line, bpp)
        elif kind == 2:
            line = bytearray((x + b) & 0xFF for x, b in zip(line, previous))
        elif kind == 3:
            undo_average(line, previous, bpp)
        elif kind == 4:
            undo_paeth(line, previous, bpp)
        elif kind != 0:
            raise DecodeError(f"unknown row filter {kind}")
        rows[y * row_length : (y + 1) * row_length] = line
        previous = line
    return bytes(rows)


def any_band_nonzero(image):
    """An "L" image, 255 where any band of `image` is not zero."""
    bands = image.split()
    combined = bands[0]
    for band in bands[1:]:
        combined = ImageChops.lighter(combined, band)
    return combined.point(NONZERO_TO_255)


def equal_mask(band, value):
    return band.point([255 if v == value else 0 for v in range(256)])


def key_colour_mask(high_bands, low_bands, trns, channels):
    """255 where a pixel equals the tRNS key colour, compared at 16 bits; None without a key."""
    if len(trns) < 2 * channels:
        return None
    key = struct.unpack(f">{channels}H", trns[: 2 * channels])
    mask = None
    for high, low, value in zip(high_bands, low_bands, key):
        both = ImageChops.darker(equal_mask(high, value >> 8), equal_mask(low, value & 0xFF))
        mask = both if mask is None else ImageChops.darker(mask, both)
    return mask


def decode_16_bit(chunks, header):
    """Our own reader: Pillow 9.4 keeps only the high byte of 16-bit samples."""
    if header.interlace:
        raise DecodeError("interlaced 16-bit images are not supported")
    width, height, colour = header.width, header.height, header.colour_type
    channels = PNG_CHANNELS[colour]
    row_length = width * channels * 2
    compressed = b"".join(payload for kind, payload in chunks if kind == b"IDAT")
    if not compressed:
        raise DecodeError("no image data")
    raw = inflate_exactly(compressed, height * (row_length + 1))
    samples = unfilter_rows(raw, height, row_length, channels * 2)

    plane_size = (width * channels, height)
    high = Image.frombytes("L", plane_size, samples[0::2])
    low = Image.frombytes("L", plane_size, samples[1::2])
    # Each sample v becomes round(v / 257); v / 257 never ends in .5, 257 being odd.
    eight = ImageMath.eval("(h * 256 + l + 128) / 257", h=high.convert("I"), l=low.convert("I"))
    mode = CHANNEL_MODES[channels]
    image = Image.frombytes(mode, (width, height), eight.convert("L").tobytes()).convert("RGBA")
    differs = Image.frombytes(mode, (width, height), ImageChops.difference(high, low).tobytes())
    unrepresentable = any_band_nonzero(differs)

    high_bands = Image.frombytes(mode, (width, height), high.tobytes()).split()
    low_bands = Image.frombytes(mode, (width, height), low.tobytes()).split()
    transparent = None
    if colour in (4, 6):
        transparent = ImageChops.darker(equal_mask(high_bands[-1], 0), equal_mask(low_bands[-1], 0))
    else:
        trns = next((payload for kind, payload in chunks if kind == b"tRNS"), None)
        if trns is not None:
            transparent = key_colour_mask(high_bands, low_bands, trns, channels)
            if transparent is not None:
                image.putalpha(ImageChops.invert(transparent))
    if transparent is not None:
        # A fully transparent pixel shows nothing, whatever its colour samples hold.
        unrepresentable = ImageChops.darker(unrepresentable, ImageChops.invert(transparent))
    return DecodedImage(width, height, image.tobytes(), unrepresentable)


# --- SVG ------------------------------------------------------------------------------------------


def find_rectangles(width, height, pixels):
    """Rows cut into runs of equal RGBA; a run matching one that ended in the row above (same x,
    width and colour) extends it downward. Fully transparent runs are left out.

    Returns [x, y, width, height, rgba bytes] lists; counts on past MAX_RECTS without keeping them,
    so the error can name the total while memory stays bounded.
    """
    rectangles = []
    count = 0
    row_bytes = width * 4
    view = memoryview(pixels)
    open_above = {}
    for y in range(height):
        row = pixels[y * row_bytes : (y + 1) * row_bytes]
        open_here = {}
        x = 0
        for _, run in groupby(view[y * row_bytes : (y + 1) * row_bytes].cast("I")):
            length = sum(1 for _ in run)
            colour = row[4 * x : 4 * x + 4]
            if colour[3]:
                key = (x, length, colour)
                rectangle = open_above.get(key)
                if rectangle is not None:
                    rectangle[3] += 1
                else:
                    count += 1
                    rectangle = [x, y, length, 1, colour]
                    if count <= MAX_RECTS:
                        rectangles.append(rectangle)
                open_here[key] = rectangle
            x += length
        open_above = open_here
    if count > MAX_RECTS:
        raise RequestError(
            422, f"image too complex for vector output: {count} rectangles (limit {MAX_RECTS})"
        )
    return rectangles


def write_svg(width, height, rectangles):
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">'
    ]
    for x, y, run, rows, (r, g, b, a) in rectangles:
        # Full precision: cairo turns the opacity back into alpha, and four decimals are not enough.
        opacity = f' fill-opacity="{a / 255!r}"' if a < 255 else ""
        parts.append(
            f'<rect x="{x}" y="{y}" width="{run}" height="{rows}" '
            f'fill="#{r:02x}{g:02x}{b:02x}"{opacity}/>'
        )
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


# --- Rendering the SVG text again ---------------------------------------------------------------
#
# By code that did not write it: to 8-bit premultiplied RGBA for the verdict, and to PDF. librsvg
# (through GObject introspection and pycairo) when the interpreter has it: it parses and draws in
# native code, without holding the interpreter's lock. CairoSVG otherwise, several times slower.
# Both draw with cairo and give the same premultiplied bytes for the engine's SVG.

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
VERDICT_METHOD = f"rendered with {RENDERER.name}, compared as 8-bit premultiplied RGBA"


# --- Verdict --------------------------------------------------------------------------------------


def render_premultiplied(svg_text):
    """The SVG text parsed and rendered again; returns (width, height, premultiplied RGBA)."""
    return RENDERER.pixels(svg_text.encode("utf-8"))


def render_pdf(svg_text):
    return RENDERER.pdf(svg_text.encode("utf-8"))


def premultiply(width, height, pixels):
    """Straight 8-bit RGBA to premultiplied, with cairo's rounding."""
    image = Image.frombytes("RGBA", (width, height), pixels)
    alpha = image.getchannel("A")
    if alpha.getextrema()[0] == 255:
        return pixels
    alpha_i = alpha.convert("I")
    bands = [
        ImageMath.eval(PREMULTIPLY, c=band.convert("I"), a=alpha_i).convert("L")
        for band in image.split()[:3]
    ]
    return Image.merge("RGBA", bands + [alpha]).tobytes()


def judge(decoded, svg_text):
    """The exact-match verdict of the emitted SVG against the decoded source."""
    width, height = decoded.width, decoded.height
    source = premultiply(width, height, decoded.pixels)
    rendered_width, rendered_height, rendered = render_premultiplied(svg_text)
    if (rendered_width, rendered_height) != (width, height):
        raise RuntimeError(f"rendered {rendered_width} x {rendered_height}, not {width} x {height}")
    unrepresentable = decoded.unrepresentable
    if unrepresentable is not None and unrepresentable.getextrema()[1] == 0:
        unrepresentable = None
    if source == rendered and unrepresentable is None:
        return verdict(width * height, 0, None, None)

    size = (width, height)
    differs = ImageChops.difference(
        Image.frombytes("RGBA", size, source), Image.frombytes("RGBA", size, rendered)
    )
    mask = any_band_nonzero(differs)
    if unrepresentable is not None:
        mask = ImageChops.lighter(mask, unrepresentable)
    mismatched = mask.histogram()[255]
    first = mask.tobytes().find(b"\xff")
    # Both colours as compared: 8-bit premultiplied.
    first_mismatch = {
        "x": first % width,
        "y": first // width,
        "source": list(source[4 * first : 4 * first + 4]),
        "rendered": list(rendered[4 * first : 4 * first + 4]),
    }
    reason = REASON_16_BIT if unrepresentable is not None else REASON_DIFFERENT
    return verdict(width * height, mismatched, first_mismatch, reason)


def verdict(compared, mismatched, first_mismatch, reason):
    return {
        "passed": mismatched == 0,
        "method": VERDICT_METHOD,
        "compared_pixels": compared,
        "mismatched_pixels": mismatched,
        "first_mismatch": first_mismatch,
        "reason": reason,
    }


# --- Conversion -----------------------------------------------------------------------------------

Conversion = namedtuple("Conversion", "width height svg pdf exact_match")


def convert_png(png):
    """PNG bytes to SVG text, PDF bytes and the verdict; raises RequestError for bad input."""
    header = read_png_header(png)
    check_image_size(header)
    try:
        decoded = decode_png(png, header)
    except DecodeError as error:
        raise RequestError(422, f"PNG could not be decoded: {error}") from error
    rectangles = find_rectangles(decoded.width, decoded.height, decoded.pixels)
    # The verdict and the PDF read the emitted text, never the rectangles in memory. Each reads
    # it on its own thread: the renderer's native work runs in parallel.
    svg = write_svg(decoded.width, decoded.height, rectangles)
    with ThreadPoolExecutor(max_workers=1, thread_name_prefix="pdf") as pool:
        pdf = pool.submit(render_pdf, svg)
        exact_match = judge(decoded, svg)
    return Conversion(decoded.width, decoded.height, svg, pdf.result(), exact_match)


def decode_base64(text):
    """Strict standard Base64: alphabet, padding, and the canonical form of the decoded bytes."""
    try:
        encoded = text.encode("ascii")
        data = binascii.a2b_base64(encoded, strict_mode=True)
    except (UnicodeEncodeError, binascii.Error) as error:
        raise RequestError(400, "png_base64 is not valid Base64") from error
    if binascii.b2a_base64(data, newline=False) != encoded:
        raise RequestError(400, "png_base64 is not valid Base64")
    return data


def vectorize_fields(request):
    png_base64 = request.get("png_base64")
    filename = request.get("filename")
    if png_base64 is None:
        raise RequestError(400, "png_base64 is required")
    if not isinstance(png_base64, str):
        raise RequestError(400, "png_base64 must be a string")
    if filename is None:
        raise RequestError(400, "filename is required")
    if not isinstance(filename, str):
        raise RequestError(400, "filename must be a string")
    if len(filename) > MAX_FILENAME:
        raise RequestError(400, f"filename is longer than {MAX_FILENAME} characters")
    return png_base64, filename


def data_url(media_type, data):
    return f"data:{media_type};base64," + binascii.b2a_base64(data, newline=False).decode("ascii")


# --- Engine state ---------------------------------------------------------------------------------


class EngineState:
    """What the request threads share.

    `conversion_lock` is held, taken without waiting, by the one running conversion; `_job_lock`
    guards the newest job and the id counter and is never held during a conversion, so /health,
    /v1/status and /v1/jobs/latest answer while one runs. `_log_lock` serialises request-log lines.
    """

    def __init__(self, token, request_log=None):
        self.token = token
        self.request_log = request_log
        self.converter = convert_png
        self.conversion_lock = threading.Lock()
        self._job_lock = threading.Lock()
        self._log_lock = threading.Lock()
        # Drawn per start, so a restarted engine never repeats an id an open page still holds.
        self._id_prefix = secrets.token_hex(4)
        self._counter = 0
        self._latest_id = None
        self._latest_json = None

    def session_state(self, value):
        if value is None:
            return "absent"
        given = value.encode("utf-8", "replace")
        return "right" if hmac.compare_digest(given, self.token.encode("ascii")) else "wrong"

    def store_job(self, conversion, filename, png_base64):
        """Build the job from a finished conversion, make it the newest; returns its JSON bytes."""
        with self._job_lock:
            self._counter += 1
            job_id = f"{self._id_prefix}-{self._counter:06d}"
        job = {
            "job_id": job_id,
            "filename": filename,
            "created_at": datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "width": conversion.width,
            "height": conversion.height,
            "exact_match": conversion.exact_match,
            "source_data_url": "data:image/png;base64," + png_base64,
            "artifacts": {
                "svg_data_url": data_url("image/svg+xml", conversion.svg.encode("utf-8")),
                "pdf_data_url": data_url("application/pdf", conversion.pdf),
            },
        }
        # Serialised once: the page polls for it every second.
        job_json = json.dumps(job).encode("ascii")
        with self._job_lock:
            self._latest_id = job_id
            self._latest_json = job_json
        return job_json

    def latest_job_json(self, after):
        with self._job_lock:
            if self._latest_json is None or self._latest_id == after:
                return b"null"
            return self._latest_json

    def log_request(self, method, path, origin, session):
        if not self.request_log:
            return
        line = json.dumps({"method": method, "path": path, "origin": origin, "session": session})
        try:
            with self._log_lock, open(self.request_log, "a", encoding="utf-8") as file:
                file.write(line + "\n")
        except OSError as error:
            log(f"cannot write the request log: {error}")


# --- HTTP -----------------------------------------------------------------------------------------

# path -> (method, handler name)
ROUTES = {
    "/health": ("GET", "answer_health"),
    "/v1/status": ("GET", "answer_status"),
    "/v1/ui/heartbeat": ("POST", "answer_heartbeat"),
    "/v1/jobs/latest": ("GET", "answer_latest"),
    "/v1/vectorize": ("POST", "answer_vectorize"),
}


class RequestHandler(BaseHTTPRequestHandler):
    """One connection, one request, on its own server thread; shares only `server.state`."""

    protocol_version = "HTTP/1.1"
    server_version = f"sigmo-engine/{VERSION}"
    sys_version = ""
    cors_origin = None
    answered = False
    unread_body = None

    def setup(self):
        self.timeout = SOCKET_TIMEOUT
        super().setup()

    def handle_request(self):
        self.close_connection = True
        self.unread_body = self.declared_length_or_none()
        try:
            self.dispatch()
        except RequestError as error:
            self.send_json(error.status, {"error": error.message}, error.headers)
        except ConnectionError as error:
            log(f"connection lost on {self.command} {self.path}: {error}")
        except Exception:  # noqa: BLE001 - the server goes on after any fault of one request
            log(f"internal error on {self.command} {self.path}\n{traceback.format_exc().rstrip()}")
            if not self.answered:
                try:
                    self.send_json(500, {"error": "internal error"})
                except OSError:
                    pass
        self.discard_unread_body()

    def __getattr__(self, name):
        # Every method reaches the dispatcher, which answers 404 or 405 as for any other.
        if name.startswith("do_"):
            return self.handle_request
        raise AttributeError(name)

    def dispatch(self):
        state = self.server.state
        path = urlsplit(self.path).path
        origin = self.headers.get("Origin")
        session = state.session_state(self.headers.get(SESSION_HEADER))
        state.log_request(self.command, self.path, origin, session)
        if not self.host_allowed():
            raise RequestError(403, "host not allowed")
        if origin is not None:
            if not ALLOWED_ORIGIN.fullmatch(origin):
                raise RequestError(403, "origin not allowed")
            self.cors_origin = origin
        if self.command == "OPTIONS":
            self.answer_preflight()
            return
        route = ROUTES.get(path)
        if route is None:
            raise RequestError(404, "not found")
        method, handler = route
        if self.command != method:
            raise RequestError(405, "method not allowed", {"Allow": f"{method}, OPTIONS"})
        if path != "/health" and session != "right":
            raise RequestError(401, "missing or invalid session token")
        getattr(self, handler)()

    def host_allowed(self):
        hosts = self.headers.get_all("Host") or []
        if len(hosts) != 1:
            return False
        port = self.server.server_address[1]
        return hosts[0].strip().lower() in (f"127.0.0.1:{port}", f"localhost:{port}",
                                            f"[::1]:{port}")

    # --- endpoints

    def answer_health(self):
        self.send_json(
            200, {"product": PRODUCT, "desktop_protocol": DESKTOP_PROTOCOL, "version": VERSION}
        )

    def answer_status(self):
        self.send_json(200, {"ok": True})

    def answer_heartbeat(self):
        length = self.check_body_headers(MAX_HEARTBEAT_BODY)
        self.parse_json_object(self.read_body(length))
        self.send_json(200, {"ok": True})

    def answer_latest(self):
        after = parse_qs(urlsplit(self.path).query, keep_blank_values=True).get("after", [""])[0]
        job_json = self.server.state.latest_job_json(after)
        self.send_body(200, b'{"job": ' + job_json + b"}")

    def answer_vectorize(self):
        state = self.server.state
        length = self.check_body_headers(MAX_VECTORIZE_BODY)
        # Taken before the body is read: one upload in memory at a time.
        if not state.conversion_lock.acquire(blocking=False):
            raise RequestError(429, "a conversion is already running")
        try:
            request = self.parse_json_object(self.read_body(length))
            png_base64, filename = vectorize_fields(request)
            conversion = state.converter(decode_base64(png_base64))
            job_json = state.store_job(conversion, filename, png_base64)
        finally:
            state.conversion_lock.release()
        self.send_body(200, job_json)

    def answer_preflight(self):
        headers = {}
        if self.cors_origin and self.headers.get("Access-Control-Request-Method") is not None:
            headers = {
                "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
                "Access-Control-Allow-Headers": f"Accept, Content-Type, {SESSION_HEADER}",
                "Access-Control-Max-Age": "600",
            }
            private = self.headers.get("Access-Control-Request-Private-Network", "")
            if private.strip().lower() == "true":
                headers["Access-Control-Allow-Private-Network"] = "true"
        self.send_body(204, None, headers)

    # --- request bodies

    def declared_length_or_none(self):
        if "Transfer-Encoding" in self.headers:
            return None
        values = self.headers.get_all("Content-Length") or []
        if len(values) != 1 or not re.fullmatch(r"[0-9]+", values[0].strip()):
            return None
        return int(values[0])

    def check_body_headers(self, limit):
        """Everything the headers can settle, before a byte of the body is read."""
        if "Content-Length" not in self.headers or "Transfer-Encoding" in self.headers:
            raise RequestError(411, "Content-Length required")
        length = self.unread_body
        if length is None:
            raise RequestError(400, "invalid Content-Length")
        if length > limit:
            raise RequestError(413, f"request body too large (limit {limit} bytes)")
        media_type = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if media_type != "application/json":
            raise RequestError(415, "Content-Type must be application/json")
        return length

    def read_body(self, length):
        """Exactly `length` bytes, all within BODY_DEADLINE."""
        deadline = time.monotonic() + BODY_DEADLINE
        chunks = []
        remaining = length
        try:
            while remaining:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError
                self.connection.settimeout(left)
                chunk = self.rfile.read1(min(remaining, 1 << 20))
                if not chunk:
                    raise ConnectionError("closed early")
                chunks.append(chunk)
                remaining -= len(chunk)
        except OSError as error:
            self.unread_body = None
            raise RequestError(400, "incomplete request body") from error
        self.unread_body = 0
        return b"".join(chunks)

    def discard_unread_body(self):
        """Read what the client still sends after an early answer: closing a socket with unread
        data resets the connection, and the client may lose the answer."""
        remaining = self.unread_body
        self.unread_body = None
        if not remaining:
            return
        # Bounded by time alone: an over-limit body is read and dropped, never kept. The answer
        # is complete, so the client is told at once, before the reading.
        deadline = time.monotonic() + 5.0
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_WR)
            while remaining > 0 and time.monotonic() < deadline:
                self.connection.settimeout(max(deadline - time.monotonic(), 0.01))
                chunk = self.rfile.read1(min(remaining, 1 << 20))
                if not chunk:
                    return
                remaining -= len(chunk)
        except OSError:
            pass

    @staticmethod
    def parse_json_object(body):
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            raise RequestError(400, "request body is not valid JSON") from error
        if not isinstance(value, dict):
            raise RequestError(400, "request body must be a JSON object")
        return value

    # --- answers

    def send_json(self, status, value, headers=None):
        self.send_body(status, json.dumps(value).encode("ascii"), headers)

    def send_body(self, status, body, headers=None):
        self.send_response(status)
        if body is not None:
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Connection", "close")
        if self.cors_origin:
            self.send_header("Access-Control-Allow-Origin", self.cors_origin)
            self.send_header("Vary", "Origin")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.answered = True
        if body and self.command != "HEAD":
            self.wfile.write(body)
        if status >= 400:
            detail = body.decode("ascii", "replace") if body else ""
            log(f"{status} {self.command} {getattr(self, 'path', '')} {detail}")

    def version_string(self):
        return self.server_version

    def send_error(self, code, message=None, explain=None):
        # Malformed requests the base class refuses before dispatch get our JSON form too.
        self.close_connection = True
        text = message or HTTPStatus(code).phrase
        self.send_json(code, {"error": text})

    def log_request(self, code="-", size="-"):
        pass  # failed requests are logged by send_body

    def log_message(self, format, *args):  # noqa: A002 - the base class's signature
        log(format % args)


class EngineServer(ThreadingHTTPServer):
    """The listener; each request runs on a daemon thread of its own."""

    daemon_threads = True
    request_queue_size = 32
    # Linux's address reuse still refuses a port someone listens on; Windows' would not.
    allow_reuse_address = os.name != "nt"

    def __init__(self, port):
        self.state = None
        super().__init__(("127.0.0.1", port), RequestHandler)

    def server_bind(self):
        if os.name == "nt" and hasattr(socket, "SO_EXCLUSIVEADDRUSE"):
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
        # TCPServer's bind: HTTPServer's would also look the name up in DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def open_engine(port, home, request_log=None):
    """Start steps 1 to 4: listen, session home, token, session and pid files. The caller serves."""
    try:
        server = EngineServer(port)
    except OSError as error:
        if error.errno in (errno.EADDRINUSE, getattr(errno, "WSAEADDRINUSE", None)):
            raise StartError(EXIT_PORT_BUSY, f"port {port} is in use") from error
        raise StartError(EXIT_PORT_BUSY, f"cannot listen on 127.0.0.1:{port}: {error}") from error
    try:
        token = prepare_session(home)
    except OSError as error:
        server.server_close()
        raise StartError(EXIT_SESSION_FAILED, f"cannot prepare session home {home}: {error}")
    server.state = EngineState(token, request_log)
    return server


def engine_port(environ):
    value = environ.get("SIGMO_ENGINE_PORT")
    if value is None:
        return DEFAULT_PORT
    if not value.isdigit() or int(value) > 65535:
        raise StartError(2, f"invalid SIGMO_ENGINE_PORT: {value!r}")
    return int(value)


def main():
    environ = os.environ
    # Installed before the session files are written: a signal during start-up then ends the
    # engine through the same clean-up as one while it serves, never halfway through a write.
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    try:
        try:
            home = session_home(environ, install_folder())
        except (KeyError, OSError) as error:  # no password entry for this user, and no HOME
            raise StartError(EXIT_SESSION_FAILED, f"cannot find the session home: {error}")
        server = open_engine(engine_port(environ), home, environ.get("SIGMO_ENGINE_REQUEST_LOG"))
    except StartError as error:
        log(error.message)
        return error.exit_code

    if not stop.is_set():
        serving = threading.Thread(target=server.serve_forever, name="http", daemon=True)
        serving.start()
        log(f"started on 127.0.0.1:{server.server_port}, pid {os.getpid()}, session home {home}")
        # The main thread only waits for a signal; the wait wakes for it at once.
        while not stop.wait(1.0):
            pass
        server.shutdown()
    server.server_close()
    remove_own_pid_file(home)
    log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
